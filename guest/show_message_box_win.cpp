#include "guest/show_message_box.h"

#include "runtime/text_encoding.h"

namespace guest {

void showMessageBox(const rt::Text& text, unsigned flags, const rt::Text& title, HWND owner) {
  using MessageBoxPointer = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  HMODULE user32 = GetModuleHandleW(L"user32");
  if (!user32) user32 = LoadLibraryW(L"user32");  // stays loaded for the rest of the run
  if (!user32) return;
  auto box = reinterpret_cast<MessageBoxPointer>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
  if (box) box(owner, rt::wideText(text).c_str(), rt::wideText(title).c_str(), flags);
}

}  // namespace guest
