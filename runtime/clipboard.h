// The system clipboard.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace rt {

// Puts a text on the clipboard as Unicode text (CF_UNICODETEXT: Windows gives
// it to programs that ask for ANSI text in their own code page), in place of
// what it held; owner is the window that owns the clipboard data.
// False when the clipboard could not be opened or filled.
bool copyTextToClipboard(HWND owner, const Text& text);

}  // namespace rt
