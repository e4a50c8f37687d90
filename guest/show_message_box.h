// msgboard's standard message box.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace guest {

// MessageBoxW bound from user32 at run time; waits until the box is closed.
void showMessageBox(const rt::Text& text, unsigned flags = 0x11040, const rt::Text& title = "提示",
                    HWND owner = nullptr);

}  // namespace guest
