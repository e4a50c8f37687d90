#include "runtime/message_box.h"

namespace rt {

int messageBox(const Text& text, unsigned flags, const Text& title, HWND owner) {
  if (!(flags & MB_SYSTEMMODAL)) flags |= MB_TASKMODAL;
  int pressed = MessageBoxA(owner, text.c_str(), title.c_str(), flags);
  // IDOK (1) .. IDNO (7) become 0 .. 6.
  return pressed >= IDOK && pressed <= IDNO ? pressed - 1 : -1;
}

}  // namespace rt
