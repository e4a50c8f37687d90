#include "runtime/thread_start.h"

#include <new>

#include "runtime/handle.h"

namespace rt {
namespace {

struct ThreadStart {
  ThreadRoutine routine;
  void* argument;
};

DWORD WINAPI threadMain(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.routine(start.argument);
  return 0;
}

// Starts the thread, suspended first when it gets a priority of its own.
bool startWithPriority(ThreadRoutine routine, void* argument, HANDLE* handleOut, int priority) {
  if (handleOut) *handleOut = nullptr;
  if (!routine) return false;
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (!start) return false;
  const bool ownPriority = priority != THREAD_PRIORITY_NORMAL;
  KernelHandle thread(CreateThread(nullptr, 0, threadMain, start, ownPriority ? CREATE_SUSPENDED : 0, nullptr));
  if (!thread) {
    delete start;
    return false;
  }
  if (ownPriority) {
    // A priority that cannot be set leaves the normal one.
    SetThreadPriority(thread.get(), priority);
    ResumeThread(thread.get());
  }
  if (handleOut) *handleOut = thread.release();
  return true;
}

}  // namespace

bool startThread(ThreadRoutine routine, void* argument, HANDLE* handleOut) {
  return startWithPriority(routine, argument, handleOut, THREAD_PRIORITY_NORMAL);
}

bool startBackgroundThread(ThreadRoutine routine, void* argument) {
  return startWithPriority(routine, argument, nullptr, THREAD_PRIORITY_LOWEST);
}

}  // namespace rt
