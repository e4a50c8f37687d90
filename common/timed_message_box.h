// A message box that closes itself when nobody answers it in time.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace common {

// The box's result when it closed itself (the value MessageBoxTimeout uses).
constexpr int kMessageBoxTimedOut = 32000;

// Shows a MessageBoxW-style box (no modality flag added) and waits until a
// button is pressed or timeoutMs has run out. Returns the box's result minus
// 1: 0 for OK, kMessageBoxTimedOut - 1 when it timed out, -1 when no box
// could be shown.
int timedMessageBox(const rt::Text& text, int flags = MB_OK | MB_ICONINFORMATION, const rt::Text& title = "提示",
                    HWND owner = nullptr, int timeoutMs = 5000);

}  // namespace common
