// The system clipboard.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace rt {

// Puts a GBK text on the clipboard, as ANSI text and as Unicode text, in
// place of what it held; owner is the window that owns the clipboard data.
// False when the clipboard could not be opened or filled.
bool copyTextToClipboard(HWND owner, const Text& text);

}  // namespace rt
