// The runtime's standard message box.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace rt {

// MessageBoxW with MB_TASKMODAL (0x2000) added unless MB_SYSTEMMODAL (0x1000)
// is set. Returns 0 OK, 1 Cancel, 2 Abort, 3 Retry, 4 Ignore, 5 Yes, 6 No;
// -1 when no box could be shown.
int messageBox(const Text& text, unsigned flags = 0, const Text& title = "信息：", HWND owner = nullptr);

}  // namespace rt
