// Makes a running program crash, to see what its crash handling does.
#pragma once
#include <windows.h>

namespace qptest {

// Starts a thread in the process at an address that holds no code: the
// thread faults with an access violation at once. False when no thread
// could be started.
bool crashInside(DWORD processId);

}  // namespace qptest
