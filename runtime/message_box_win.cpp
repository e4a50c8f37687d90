#include "runtime/message_box.h"

#include "runtime/text_encoding.h"

namespace rt {

int messageBox(const Text& text, unsigned flags, const Text& title, HWND owner) {
  if (!(flags & MB_SYSTEMMODAL)) flags |= MB_TASKMODAL;
  int pressed = MessageBoxW(owner, wideText(text).c_str(), wideText(title).c_str(), flags);
  // IDOK (1) .. IDNO (7) become 0 .. 6.
  return pressed >= IDOK && pressed <= IDNO ? pressed - 1 : -1;
}

}  // namespace rt
