// Worker threads. Nothing is joined: a started thread runs to its end or
// until the process ends.
#pragma once
#include <windows.h>

namespace rt {

using ThreadRoutine = void (*)(void* argument);

// True when the thread started. The thread's handle is closed unless
// handleOut is given, in which case the caller owns it.
bool startThread(ThreadRoutine routine, void* argument = nullptr, HANDLE* handleOut = nullptr);

// The same for work nobody waits for yet, at the lowest priority
// (THREAD_PRIORITY_LOWEST): it takes the processor only when the program's
// other threads (the window's above all) and other programs leave it free.
bool startBackgroundThread(ThreadRoutine routine, void* argument = nullptr);

}  // namespace rt
