#include "guest/show_message_box.h"

namespace guest {

void showMessageBox(const rt::Text& text, unsigned flags, const rt::Text& title, HWND owner) {
  using MessageBoxPointer = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
  HMODULE user32 = GetModuleHandleA("user32");
  if (!user32) user32 = LoadLibraryA("user32");  // stays loaded for the rest of the run
  if (!user32) return;
  auto box = reinterpret_cast<MessageBoxPointer>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxA")));
  if (box) box(owner, text.c_str(), title.c_str(), flags);
}

}  // namespace guest
