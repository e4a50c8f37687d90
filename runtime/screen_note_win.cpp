#include "runtime/screen_note.h"

#include "runtime/form.h"
#include "runtime/text_encoding.h"

namespace rt {

ScreenNote::ScreenNote(const Text& text) {
  constexpr int kWidth = 360, kHeight = 64;
  font_ = Font(CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, wideText(kWindowFace).c_str()));
  window_ = OwnedWindow(CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", wideText(text).c_str(),
                                        WS_POPUP | WS_BORDER | SS_CENTER | SS_CENTERIMAGE,
                                        (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2,
                                        (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2, kWidth, kHeight, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
  if (!window_) return;
  if (font_) SendMessageW(window_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
  UpdateWindow(window_.get());
}

bool waitHandlingMessages(HANDLE object, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed < milliseconds ? milliseconds - elapsed : 0;
    const DWORD result = MsgWaitForMultipleObjects(1, &object, FALSE, left, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return true;
    if (result != WAIT_OBJECT_0 + 1) return false;  // timed out, or failed
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (left == 0) return false;
  }
}

}  // namespace rt
