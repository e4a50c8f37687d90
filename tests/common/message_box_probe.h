// Finds and reads message boxes of this or another process through Win32.
#pragma once
#include <windows.h>

#include <string>

namespace common::test {

struct MessageBoxView {
  std::string title;
  std::string text;      // the text of the box's message
  HICON icon = nullptr;  // the icon shown, if any
  int buttons = 0;       // number of push buttons
};

// Waits up to timeoutMs for a visible dialog box of the process (and of the
// thread, unless threadId is 0); nullptr when none came.
HWND waitForMessageBox(DWORD processId, DWORD threadId, DWORD timeoutMs);
MessageBoxView readMessageBox(HWND box);
// Presses the box's button with the identifier (IDOK, IDYES, ...).
bool pressButton(HWND box, int id);

}  // namespace common::test
