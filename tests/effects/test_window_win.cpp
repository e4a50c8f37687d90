#include "tests/effects/test_window.h"

#include <utility>

#include "runtime/dib_section.h"

namespace effects::test {

namespace {

void paintPattern(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  const int half = client.right / 2;
  rt::Brush left(CreateSolidBrush(kLeftColour));
  rt::Brush right(CreateSolidBrush(kRightColour));
  RECT l{0, 0, half, client.bottom}, r{half, 0, client.right, client.bottom};
  FillRect(dc, &l, left.get());
  FillRect(dc, &r, right.get());
}

LRESULT CALLBACK patternProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      rt::PaintDc paint(window);
      paintPattern(window, paint.get());
      return 0;
    }
    case WM_PRINTCLIENT:
      paintPattern(window, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

const wchar_t* patternClass() {
  static const wchar_t* name = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = patternProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"QpEffectsPattern";
    RegisterClassExW(&wc);
    return L"QpEffectsPattern";
  }();
  return name;
}

}  // namespace

rt::OwnedWindow makePatternWindow(int x, int y, int clientWidth, int clientHeight, DWORD style) {
  RECT r{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND w = CreateWindowExW(0, patternClass(), L"pattern", style, x, y, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  pumpMessages();
  return rt::OwnedWindow(w);
}

rt::OwnedWindow makePatternPopup(int x, int y, int width, int height) {
  return makePatternWindow(x, y, width, height, WS_POPUP);
}

HWND makeChild(HWND parent, int x, int y, int width, int height) {
  return CreateWindowExW(0, L"BUTTON", L"hole", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

void pumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > milliseconds) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    pumpMessages();
  }
  return true;
}

Pixels::Pixels(int width, int height) : width_(width), height_(height) {
  dc_.reset(CreateCompatibleDC(nullptr));
  rt::DibSection dib = rt::makeDibSection(dc_.get(), width, height, 32, rt::RowOrder::TopDown);
  bitmap_ = std::move(dib.bitmap);
  bits_ = reinterpret_cast<std::uint32_t*>(dib.bits);
  previous_ = SelectObject(dc_.get(), bitmap_.get());
}

Pixels::Pixels(Pixels&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      dc_(std::move(other.dc_)),
      bitmap_(std::move(other.bitmap_)),
      previous_(std::exchange(other.previous_, nullptr)),
      bits_(std::exchange(other.bits_, nullptr)) {}

Pixels::~Pixels() {
  if (dc_ && previous_) SelectObject(dc_.get(), previous_);
}

Pixels Pixels::copyOf(HDC dc, int x, int y, int width, int height) {
  Pixels p(width, height);
  BitBlt(p.dc(), 0, 0, width, height, dc, x, y, SRCCOPY);
  GdiFlush();
  return p;
}

std::vector<std::uint32_t> decodedArgb(rt::gp::GpImage* image, int width, int height) {
  // Reading pixels back is the tests' own business: the linked flat functions.
  using namespace Gdiplus;
  using namespace Gdiplus::DllExports;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  GpRect rect(0, 0, width, height);
  BitmapData data{};
  data.Width = width;
  data.Height = height;
  data.Stride = width * 4;
  data.PixelFormat = PixelFormat32bppARGB;
  data.Scan0 = pixels.data();
  auto* bitmap = static_cast<GpBitmap*>(image);
  if (GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead | ImageLockModeUserInputBuf,
                         PixelFormat32bppARGB, &data) != Ok)
    return {};
  GdipBitmapUnlockBits(bitmap, &data);
  return pixels;
}

RECT clientRectOnScreen(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace effects::test
