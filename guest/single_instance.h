// The guard that lets only one copy of msgboard run on a machine.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace guest {

// The longest a new copy waits for a copy that finishes a send with no
// window: that send's own bound, a minute from the press.
constexpr DWORD kFinishingSendWaitMs = 60000;

// Returns only when no other copy runs (the handle of the named mutex
// "Global\" + name, owned by the process until it ends). When the copy that
// runs is one that only finishes a send, its window already closed
// (markFinishingSend), this one waits for it to end, at most
// kFinishingSendWaitMs, with a small note on the screen, and then carries on
// as the only copy. Otherwise (a copy with its window, or one still running
// after the wait) shows the message when asked (the default text when message
// is null) and ends the program with exit code 0.
HANDLE ensureSingleInstance(const rt::Text& instanceMutexName, bool showMessage = false,
                            const char* message = nullptr);

// Tells copies started from now on that this one only finishes a send, with
// no window left: they wait for it to end instead of ending themselves. Holds
// until the process ends. Needs ensureSingleInstance first; calls after the
// first do nothing.
void markFinishingSend();

// Lets the next copy in while this one still runs: the guard is released
// and the finishing mark withdrawn, so a copy waiting for this one (or
// started from now on) carries on as the only copy with its window. For a
// copy whose window has closed and that only finishes work that holds no
// guest (robots posting behind it). On the thread that called
// ensureSingleInstance (the mutex's owner). Calls after the first do nothing.
void releaseSingleInstance();

}  // namespace guest
