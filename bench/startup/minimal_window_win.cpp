// The floor for start-up: one plain window of msgboard's size, shown at once.
#include <windows.h>

namespace {

LRESULT CALLBACK windowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA c{};
  c.lpfnWndProc = windowProc;
  c.hInstance = instance;
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = "MinimalWindow";
  RegisterClassA(&c);
  HWND w = CreateWindowExA(0, "MinimalWindow", "minimal", WS_POPUP, 100, 100, 414, 400, nullptr, nullptr, instance,
                           nullptr);
  ShowWindow(w, SW_SHOW);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
