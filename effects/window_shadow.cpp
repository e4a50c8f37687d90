#include "effects/window_shadow.h"

#include <mutex>
#include <unordered_map>

#include "effects/shadow_pictures.h"
#include "runtime/dib_section.h"
#include "runtime/handle.h"

namespace effects {

namespace {

const wchar_t kShadowClass[] = L"Zizuv.Shadow";
const wchar_t kShadowProp[] = L"Zizuv.WndShadow";
const wchar_t kProcProp[] = L"Zizuv.WndShadow.Proc";
const wchar_t kColourProp[] = L"Zizuv.WndShadow.Color";
const wchar_t kSizeProp[] = L"Zizuv.WndShadow.Size";

// What every message of a shadowed window and every move of it need, kept in
// the process beside the window properties (which stay, for whoever reads
// them): under Wine each property read is a request to the window server,
// several of them on every move.
struct Shadowed {
  HWND shadow = nullptr;
  WNDPROC previous = nullptr;  // the procedure ours passes messages on to
  int size = 0;
};

std::mutex& shadowedLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<HWND, Shadowed>& shadowedWindows() {
  static std::unordered_map<HWND, Shadowed> windows;
  return windows;
}

// The window's entry; false when it has none.
bool shadowedEntry(HWND window, Shadowed* entry) {
  std::lock_guard<std::mutex> lock(shadowedLock());
  const auto found = shadowedWindows().find(window);
  if (found == shadowedWindows().end()) return false;
  *entry = found->second;
  return true;
}

void forgetShadowed(HWND window) {
  std::lock_guard<std::mutex> lock(shadowedLock());
  shadowedWindows().erase(window);
}

HWND shadowOf(HWND window) {
  Shadowed entry;
  if (shadowedEntry(window, &entry)) return entry.shadow;
  return static_cast<HWND>(GetPropW(window, kShadowProp));
}

int propertyInt(HWND window, const wchar_t* key) {
  return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(window, key)));
}

void setPropertyInt(HWND window, const wchar_t* key, INT_PTR value) {
  SetPropW(window, key, reinterpret_cast<HANDLE>(value));
}

// Puts the stored procedure back, unless another procedure has been installed
// over ours since: cutting that one out of the chain would break it, so ours
// then stays in place and only passes messages on.
void unhook(HWND window) {
  HANDLE previous = GetPropW(window, kProcProp);
  if (previous == nullptr) return;
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&shadowedWindowProc))
    return;
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropW(window, kProcProp);
  forgetShadowed(window);
}

void removeShadow(HWND window) {
  HWND shadow = shadowOf(window);
  {
    // The hook may have to stay (unhook): it passes messages on and draws no shadow.
    std::lock_guard<std::mutex> lock(shadowedLock());
    const auto found = shadowedWindows().find(window);
    if (found != shadowedWindows().end()) found->second.shadow = nullptr;
  }
  if (shadow != nullptr && IsWindow(shadow)) {
    RemovePropW(shadow, kColourProp);
    RemovePropW(shadow, kSizeProp);
    DestroyWindow(shadow);
  }
  RemovePropW(window, kShadowProp);
  unhook(window);
}

void updateShadowWith(HWND window, bool shown, bool forceRender) {
  Shadowed entry;
  if (!shadowedEntry(window, &entry)) {
    entry.shadow = static_cast<HWND>(GetPropW(window, kShadowProp));
    entry.size = entry.shadow ? propertyInt(entry.shadow, kSizeProp) : 0;
  }
  HWND shadow = entry.shadow;
  if (shadow == nullptr) return;
  if (!shown || IsZoomed(window) || IsIconic(window)) {
    ShowWindow(shadow, SW_HIDE);
    return;
  }
  const bool wasVisible = IsWindowVisible(shadow) != FALSE;
  if (!wasVisible) ShowWindow(shadow, SW_SHOWNA);
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w == 0 || h == 0) return;
  const int n = entry.size;
  RECT old{};
  GetWindowRect(shadow, &old);
  const bool sameSize = old.right - old.left == w + 2 * n && old.bottom - old.top == h + 2 * n;
  // A move alone asks for nothing but the move (no size, no redraw, no copy
  // of the old pixels: the layered window keeps its picture).
  const UINT moveOnly = sameSize && wasVisible && !forceRender
                            ? SWP_NOSIZE | SWP_NOREDRAW | SWP_NOCOPYBITS | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING
                            : 0;
  SetWindowPos(shadow, nullptr, r.left - n, r.top - n, w + 2 * n, h + 2 * n,
               SWP_NOZORDER | SWP_NOACTIVATE | moveOnly);
  // A layered window keeps its picture while it is moved; only a new size, a
  // new look or a shadow that was hidden needs a new picture.
  if (forceRender || !wasVisible || !sameSize) renderShadow(window, w + 2 * n, h + 2 * n);
}

LRESULT passOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Shadowed entry;
  auto previous = shadowedEntry(window, &entry) ? entry.previous
                                                : reinterpret_cast<WNDPROC>(GetPropW(window, kProcProp));
  if (previous != nullptr) return CallWindowProcW(previous, window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

MemoryImage* shadowPictureFor(int size) {
  MemoryImage* image = size == 5 ? &shadowImage5 : &shadowImage10;
  if (image->getImage() == nullptr) {
    if (size == 5)
      image->loadFromBytes(shadowPicture5, shadowPicture5Size);
    else
      image->loadFromBytes(shadowPicture10, shadowPicture10Size);
  }
  return image;
}

}  // namespace

bool setWindowShadow(HWND window, COLORREF colour, int size) {
  if (!IsWindow(window)) return false;
  if (size < 1) {
    removeShadow(window);
    return false;
  }
  HWND shadow = ensureShadowWindow(window);
  if (shadow == nullptr) return false;
  setPropertyInt(shadow, kColourProp, static_cast<INT_PTR>(colour));
  setPropertyInt(shadow, kSizeProp, size);
  const bool hooked = GetPropW(window, kProcProp) != nullptr;
  if (hooked) {
    std::lock_guard<std::mutex> lock(shadowedLock());
    Shadowed& entry = shadowedWindows()[window];
    entry.shadow = shadow;
    entry.size = size;
    if (!entry.previous) entry.previous = reinterpret_cast<WNDPROC>(GetPropW(window, kProcProp));
  }
  updateShadowWith(window, IsWindowVisible(window) != FALSE, true);
  if (hooked) return true;
  LONG_PTR previous =
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&shadowedWindowProc));
  SetPropW(window, kProcProp, reinterpret_cast<HANDLE>(previous));
  std::lock_guard<std::mutex> lock(shadowedLock());
  shadowedWindows()[window] = Shadowed{shadow, reinterpret_cast<WNDPROC>(previous), size};
  return true;
}

HWND ensureShadowWindow(HWND window) {
  HWND shadow = shadowOf(window);
  if (shadow != nullptr && IsWindow(shadow)) return shadow;
  if (!registerShadowClass(kShadowClass)) return nullptr;
  // Created hidden: a popup created visible is activated, and would take the
  // activation and the keyboard focus from a window that shows already.
  // updateShadow shows it without activating it.
  shadow = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE, kShadowClass,
                           nullptr, WS_POPUP | WS_DISABLED, 0, 0, 0, 0, window,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  if (shadow == nullptr) return nullptr;
  SetPropW(window, kShadowProp, shadow);
  return shadow;
}

bool registerShadowClass(const wchar_t* name) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, name, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

void updateShadow(HWND window) { updateShadowWith(window, IsWindowVisible(window) != FALSE, false); }

void updateShadow(HWND window, bool shown) { updateShadowWith(window, shown, false); }

void renderShadow(HWND window, int width, int height) {
  HWND shadow = shadowOf(window);
  if (shadow == nullptr) return;
  if (width == 0 || height == 0) {
    RECT r{};
    GetWindowRect(shadow, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
  }
  rt::WindowDc screen(shadow);
  rt::MemoryDc mem(CreateCompatibleDC(screen.get()));
  if (!mem) return;
  rt::DibSection dib = rt::makeDibSection(mem.get(), width, height, 32, rt::RowOrder::BottomUp);
  if (!dib) return;
  {
    rt::SelectObjectScope select(mem.get(), dib.bitmap.get());
    paintShadow(shadow, mem.get(), width, height);
    SIZE size{width, height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(shadow, screen.get(), nullptr, &size, mem.get(), &source, 0, &blend,
                        ULW_ALPHA);
  }
}

void paintShadow(HWND shadow, HDC mem, int width, int height) {
  paintShadowPicture(mem, width, height, static_cast<COLORREF>(propertyInt(shadow, kColourProp)),
                     propertyInt(shadow, kSizeProp));
}

void paintShadowPicture(HDC mem, int width, int height, COLORREF colour, int size) {
  if (size < 1) return;
  const int step = size <= 8 ? 100 / size : 150 / size;
  rt::GpGraphicsOwner graphics;
  rt::gp::GdipCreateFromHDC(mem, graphics.out());
  if (!graphics) return;
  if (colour == 0 && (size == 5 || size == 10)) {
    drawNinePatch(graphics.get(), shadowPictureFor(size)->getImage(), 0, 0, width, height);
    return;
  }
  // Rings from the outermost pixel inwards, never over the shadowed window itself.
  rt::Region inside(CreateRectRgn(size, size, width - size, height - size));
  rt::gp::GdipSetClipHrgn(graphics.get(), inside.get(), rt::gp::CombineModeXor);
  rt::gp::GdipSetSmoothingMode(graphics.get(), rt::gp::SmoothingModeAntiAlias);
  rt::gp::GdipSetCompositingQuality(graphics.get(), rt::gp::CompositingQualityAssumeLinear);
  for (int i = 1; i <= size; ++i) {
    rt::GpPenOwner pen;
    rt::gp::GdipCreatePen1(toArgb(colour, step * i), 1.0f, rt::gp::UnitPixel, pen.out());
    rt::GpPathOwner path = roundRectPath(static_cast<float>(i - 1), static_cast<float>(i - 1),
                                     static_cast<float>(width - 2 * i + 1),
                                     static_cast<float>(height - 2 * i + 1), 4);
    if (pen && path) rt::gp::GdipDrawPath(graphics.get(), pen.get(), path.get());
  }
  rt::gp::GdipResetClip(graphics.get());
}

void drawNinePatch(rt::gp::GpGraphics* graphics, rt::gp::GpImage* image, int x, int y, int width,
                   int height, const NinePatchMargins* margins) {
  if (graphics == nullptr || image == nullptr) return;
  rt::gp::REAL iw = 0, ih = 0;
  rt::gp::GdipGetImageDimension(image, &iw, &ih);
  NinePatchMargins m{};
  if (margins != nullptr) {
    m = *margins;
  } else {
    int edge = 5;
    if (iw - 80 > 0.0000001f && ih - 80 > 0.0000001f)
      edge = 20;
    else if (iw - 50 > 0.0000001f && ih - 50 > 0.0000001f)
      edge = 10;
    m = {edge, edge, static_cast<int>(iw - edge), static_cast<int>(ih - edge)};
  }
  const int L = m.left, T = m.top, R = m.right, B = m.bottom;
  const int sw = R - L, rw = static_cast<int>(iw) - R;
  const int sh = B - T, bh = static_cast<int>(ih) - B;
  const int dw = width - L - rw, dh = height - T - bh;
  const int y2 = y + T, y3 = y + height - bh;
  const int x2 = x + L, x3 = x + width - rw;
  struct Piece {
    int dx, dy, dw, dh, sx, sy, sw, sh;
  };
  const Piece pieces[9] = {
      {x, y, L, T, 0, 0, L, T},          {x2, y, dw, T, L, 0, sw, T},
      {x3, y, rw, T, R, 0, rw, T},       {x, y2, L, dh, 0, T, L, sh},
      {x2, y2, dw, dh, L, T, sw, sh},    {x3, y2, rw, dh, R, T, rw, sh},
      {x, y3, L, bh, 0, B, L, bh},       {x2, y3, dw, bh, L, B, sw, bh},
      {x3, y3, rw, bh, R, B, rw, bh},
  };
  for (const Piece& p : pieces) {
    rt::gp::GdipDrawImageRectRect(graphics, image, static_cast<rt::gp::REAL>(p.dx),
                              static_cast<rt::gp::REAL>(p.dy), static_cast<rt::gp::REAL>(p.dw),
                              static_cast<rt::gp::REAL>(p.dh), static_cast<rt::gp::REAL>(p.sx),
                              static_cast<rt::gp::REAL>(p.sy), static_cast<rt::gp::REAL>(p.sw),
                              static_cast<rt::gp::REAL>(p.sh), rt::gp::UnitPixel, nullptr, nullptr,
                              nullptr);
  }
}

std::uint32_t toArgb(COLORREF colour, int alpha) {
  const std::uint32_t rr = GetRValue(colour), gg = GetGValue(colour), bb = GetBValue(colour);
  return (static_cast<std::uint32_t>(alpha & 0xFF) << 24) | (rr << 16) | (gg << 8) | bb;
}

rt::GpPathOwner roundRectPath(float x, float y, float width, float height, int radius) {
  rt::GpPathOwner path;
  rt::gp::GdipCreatePath(rt::gp::FillModeAlternate, path.out());
  if (!path) return path;
  if (radius <= 0) {
    rt::gp::GdipAddPathRectangle(path.get(), x, y, width, height);
    return path;
  }
  if (radius > 100) radius = 100;
  const float d = 2.0f * radius;
  rt::gp::GdipAddPathArc(path.get(), x, y, d, d, 180, 90);
  rt::gp::GdipAddPathArc(path.get(), x + width - d, y, d, d, 270, 90);
  rt::gp::GdipAddPathArc(path.get(), x + width - d, y + height - d, d, d, 0, 90);
  rt::gp::GdipAddPathArc(path.get(), x, y + height - d, d, d, 90, 90);
  rt::gp::GdipClosePathFigure(path.get());
  return path;
}

LRESULT CALLBACK shadowedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
    case WM_MOVE: {
      LRESULT result = passOn(window, message, wParam, lParam);
      updateShadow(window);
      return result;
    }
    case WM_SHOWWINDOW: {
      LRESULT result = passOn(window, message, wParam, lParam);
      updateShadow(window, wParam != 0);
      return result;
    }
    case WM_NCDESTROY: {
      // The system destroys the owned shadow window; the properties and the entry are ours to remove.
      LRESULT result = passOn(window, message, wParam, lParam);
      RemovePropW(window, kShadowProp);
      RemovePropW(window, kProcProp);
      forgetShadowed(window);
      return result;
    }
    default:
      return passOn(window, message, wParam, lParam);
  }
}

}  // namespace effects
