// The guard that lets only one copy of msgboard run on a machine.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace guest {

// Returns only when no other copy runs (the handle of the new named mutex
// "Global\" + name, owned by the process until it ends). Otherwise shows the
// message when asked (the default text when message is null) and ends the
// program with exit code 0.
HANDLE ensureSingleInstance(const rt::Text& instanceMutexName, bool showMessage = false,
                            const char* message = nullptr);

}  // namespace guest
