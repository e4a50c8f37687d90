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

}  // namespace

bool startThread(ThreadRoutine routine, void* argument, HANDLE* handleOut) {
  if (handleOut) *handleOut = nullptr;
  if (!routine) return false;
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (!start) return false;
  KernelHandle thread(CreateThread(nullptr, 0, threadMain, start, 0, nullptr));
  if (!thread) {
    delete start;
    return false;
  }
  if (handleOut) *handleOut = thread.release();
  return true;
}

}  // namespace rt
