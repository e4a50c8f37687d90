#include "effects/busy_mask.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects/pixel_blur.h"
#include "effects/pixel_tint.h"
#include "runtime/dib_section.h"
#include "runtime/external_function.h"

namespace effects {

namespace {

const wchar_t kMaskClass[] = L"ZizuvMask";
const wchar_t kMaskProp[] = L"ZizuvMask_hWnd";
const wchar_t kRgnProp[] = L"ZizuvMask_Rgn";
const wchar_t kBlurProp[] = L"ZizuvMask_Blur";
const wchar_t kBrushProp[] = L"ZizuvMask_Brush";
const wchar_t kCacheDcProp[] = L"ZizuvMask_hCacheDC";
const wchar_t kCacheBitmapProp[] = L"ZizuvMask_hCacheBitmap";
const wchar_t kCacheOldBitmapProp[] = L"ZizuvMask_hCacheOldBitmap";
const wchar_t kProcProp[] = L"ZizuvMask_Proc";

const rt::ExternalFunction<decltype(&::AlphaBlend)> alphaBlend{"msimg32.dll", "AlphaBlend"};

// What a mask owns lives in its properties above, as long as the mask does.
// One lock serialises taking it out of them (to free it) with using it (to
// paint), which may happen on different threads; it also guards maskWindows.
struct Masks {
  std::mutex lock;
  std::vector<HWND> maskWindows;
};

// Never destroyed: masks may still end on other threads while the process ends.
Masks& masks() {
  static Masks* m = new Masks;
  return *m;
}

HWND coveredOf(HWND mask) {
  HWND covered = GetWindow(mask, GW_OWNER);
  return covered != nullptr ? covered : GetParent(mask);
}

bool isMaskWindow(HWND window) {
  wchar_t name[16];
  return IsWindow(window) && GetClassNameW(window, name, 16) > 0 && lstrcmpW(name, L"ZizuvMask") == 0;
}

// The rendered picture of a mask: a memory DC with the picture selected into it.
struct MaskCache {
  rt::MemoryDc dc;
  rt::Bitmap bitmap;
  HGDIOBJ oldBitmap = nullptr;
  MaskCache() = default;
  MaskCache(const MaskCache&) = delete;
  MaskCache& operator=(const MaskCache&) = delete;
  ~MaskCache() {
    if (dc && oldBitmap) SelectObject(dc.get(), oldBitmap);  // the bitmap can go only when free
  }
};

// Takes the mask's picture out of its properties and frees it. Called with
// the lock held.
void freeCache(HWND mask) {
  MaskCache cache;
  cache.dc.reset(static_cast<HDC>(RemovePropW(mask, kCacheDcProp)));
  cache.bitmap.reset(static_cast<HBITMAP>(RemovePropW(mask, kCacheBitmapProp)));
  cache.oldBitmap = RemovePropW(mask, kCacheOldBitmapProp);
}

// Releases the mask's picture and brush and clears its properties and the
// covered window's pointer to it. Safe from any thread and more than once.
void releaseMask(HWND mask) {
  HWND covered = coveredOf(mask);
  {
    std::lock_guard<std::mutex> guard(masks().lock);
    freeCache(mask);
    rt::Brush brush(static_cast<HBRUSH>(RemovePropW(mask, kBrushProp)));
    RemovePropW(mask, kRgnProp);
    RemovePropW(mask, kBlurProp);
  }
  if (covered != nullptr && GetPropW(covered, kMaskProp) == mask) RemovePropW(covered, kMaskProp);
}

// Runs on a thread that showed masks as it ends, before the system destroys
// its windows (and their properties) without a message: what the thread's
// masks own is released here.
VOID WINAPI threadEnding(PVOID) {
  const DWORD self = GetCurrentThreadId();
  for (HWND mask : maskWindowList())
    if (isMaskWindow(mask) && GetWindowThreadProcessId(mask, nullptr) == self) releaseMask(mask);
}

// Makes threadEnding run when the calling thread ends.
void releaseAtThreadEnd() {
  static const DWORD slot = FlsAlloc(threadEnding);
  if (slot != FLS_OUT_OF_INDEXES && FlsGetValue(slot) == nullptr) FlsSetValue(slot, reinterpret_cast<PVOID>(1));
}

void destroyOldMask(HWND window) {
  HWND old = static_cast<HWND>(GetPropW(window, kMaskProp));
  if (old != nullptr && IsWindow(old)) destroyMask(old);
}

void unhookCovered(HWND window) {
  HANDLE previous = GetPropW(window, kProcProp);
  if (previous == nullptr) return;
  // Another procedure installed over ours since keeps ours in its chain.
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&coveredWindowProc))
    return;
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropW(window, kProcProp);
}

}  // namespace

HWND showBusyMask(HWND window, HWND cutoutWindow, int alpha) {
  return showMask(window, cutoutWindow, true, false, 0, alpha);
}

HWND showMask(HWND window, HWND cutoutWindow, bool blur, bool layered, COLORREF colour, int alpha) {
  if (!IsWindow(window)) return nullptr;
  alpha = std::clamp(alpha, 0, 255);
  destroyOldMask(window);
  if (blur) {
    window = GetAncestor(window, GA_ROOT);
    destroyOldMask(window);
  }
  DWORD style = WS_CHILD, exStyle = 0;
  if (!blur && layered) {
    style = WS_POPUP;
    exStyle = WS_EX_LAYERED | WS_EX_TRANSPARENT;
  }
  registerMaskClass(kMaskClass);
  HWND mask = CreateWindowExW(exStyle, kMaskClass, L"", style, 0, 0, 0, 0, window, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (mask == nullptr) return nullptr;
  releaseAtThreadEnd();

  SetPropW(window, kMaskProp, mask);
  SetPropW(mask, kRgnProp, cutoutWindow);
  SetPropW(mask, kBlurProp, reinterpret_cast<HANDLE>(blur ? 1 : 0));
  for (HWND w = window; w != nullptr; w = GetParent(w)) hookCoveredWindow(w);
  layoutMask(mask);
  if (blur)
    renderMaskCache(mask, true, 0, alpha);
  else if (layered)
    applyMaskBrush(mask, colour, alpha);
  else
    renderMaskCache(mask, false, colour, alpha);
  if (!layered) BringWindowToTop(mask);
  ShowWindow(mask, SW_SHOWNOACTIVATE);
  std::lock_guard<std::mutex> guard(masks().lock);
  masks().maskWindows.push_back(mask);
  return mask;
}

void hideMask(HWND mask) {
  std::vector<HWND> doomed;
  {
    std::lock_guard<std::mutex> guard(masks().lock);
    auto& list = masks().maskWindows;
    if (mask != nullptr) {
      auto it = std::find(list.begin(), list.end(), mask);
      if (it != list.end()) list.erase(it);
      doomed.push_back(mask);
    } else {
      doomed.swap(list);
    }
  }
  for (HWND m : doomed) destroyMask(m);
}

std::vector<HWND> maskWindowList() {
  std::lock_guard<std::mutex> guard(masks().lock);
  return masks().maskWindows;
}

void destroyMask(HWND mask) {
  // A listed handle may outlive its mask (whatever it owned went with it);
  // never act on some other window that came to carry the same handle.
  if (!isMaskWindow(mask)) return;
  HWND covered = coveredOf(mask);
  releaseMask(mask);
  for (HWND w = covered; w != nullptr; w = GetParent(w))
    if (GetPropW(w, kMaskProp) == nullptr) unhookCovered(w);
  DestroyWindow(mask);  // fails, harmlessly, on a mask of another thread
}

void layoutMask(HWND mask) {
  HWND owner = GetWindow(mask, GW_OWNER);
  HWND covered = owner != nullptr ? owner : GetParent(mask);
  if (covered == nullptr) return;
  RECT client{};
  GetClientRect(covered, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (owner != nullptr) {
    POINT origin{0, 0};
    ClientToScreen(covered, &origin);
    MoveWindow(mask, origin.x, origin.y, w, h, TRUE);
  } else {
    MoveWindow(mask, 0, 0, w, h, TRUE);
  }
  HWND cutout = static_cast<HWND>(GetPropW(mask, kRgnProp));
  if (cutout == nullptr) {
    SetWindowRgn(mask, nullptr, TRUE);
    return;
  }
  RECT hole{};
  GetWindowRect(cutout, &hole);
  POINT corner{hole.left, hole.top};
  ScreenToClient(covered, &corner);
  rt::Region whole(CreateRectRgn(0, 0, w + 1, h + 1));
  rt::Region gap(CreateRectRgn(corner.x, corner.y, corner.x + (hole.right - hole.left),
                               corner.y + (hole.bottom - hole.top)));
  rt::Region result(CreateRectRgn(0, 0, 0, 0));
  CombineRgn(result.get(), whole.get(), gap.get(), RGN_XOR);
  if (SetWindowRgn(mask, result.get(), TRUE)) result.release();  // the system owns it now
}

namespace {

constexpr int kDefaultStrength = 2;

}  // namespace

void renderMaskCache(HWND mask, bool blur, COLORREF colour, int alpha) {
  HWND covered = coveredOf(mask);
  if (covered == nullptr) return;
  RECT client{};
  GetClientRect(covered, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  const int w6 = w / 6, h6 = h / 6;

  rt::WindowDc screen(covered);
  auto cache = std::make_unique<MaskCache>();
  // Pixels in memory, so that the blur works on them where they are.
  rt::DibSection pixels = rt::makeDibSection(screen.get(), w, h, 32, rt::RowOrder::TopDown);
  std::uint8_t* const bits = pixels.bits;
  cache->dc.reset(CreateCompatibleDC(screen.get()));
  cache->bitmap = std::move(pixels.bitmap);
  if (!cache->dc || !cache->bitmap) return;
  cache->oldBitmap = SelectObject(cache->dc.get(), cache->bitmap.get());
  // Taken before the mask shows, so the mask is never part of its own picture.
  PrintWindow(covered, cache->dc.get(), PW_CLIENTONLY);

  if (blur) {
    GdiFlush();  // the snapshot is in the pixels before they are read
    const bool blurred = blurPixels(bits, w, h, pixels.stride, kDefaultStrength * 2);
    if (!blurred && w6 > 0 && h6 > 0) {
      // No memory for the blur: a sixth-size halftone copy scaled back up instead.
      rt::MemoryDc small(CreateCompatibleDC(screen.get()));
      rt::Bitmap smallBitmap(CreateCompatibleBitmap(screen.get(), w6, h6));
      if (small && smallBitmap) {
        rt::SelectObjectScope select(small.get(), smallBitmap.get());
        SetStretchBltMode(small.get(), HALFTONE);
        SetBrushOrgEx(small.get(), 0, 0, nullptr);
        StretchBlt(small.get(), 0, 0, w6, h6, cache->dc.get(), 0, 0, w, h, SRCCOPY);
        SetStretchBltMode(cache->dc.get(), HALFTONE);
        SetBrushOrgEx(cache->dc.get(), 0, 0, nullptr);
        StretchBlt(cache->dc.get(), 0, 0, w, h, small.get(), 0, 0, w6, h6, SRCCOPY);
      }
    }
  }
  if (alpha > 0) {
    // The same mix as an alpha blend of a solid overlay, done in the pixels:
    // no second picture, one pass.
    GdiFlush();
    tintPixels(bits, w, h, pixels.stride, GetRValue(colour), GetGValue(colour), GetBValue(colour), alpha);
  }

  // The mask owns the picture from here on, through its properties.
  std::lock_guard<std::mutex> guard(masks().lock);
  freeCache(mask);
  if (!SetPropW(mask, kCacheOldBitmapProp, cache->oldBitmap) || !SetPropW(mask, kCacheBitmapProp, cache->bitmap.get()) ||
      !SetPropW(mask, kCacheDcProp, cache->dc.get())) {
    for (const wchar_t* key : {kCacheOldBitmapProp, kCacheBitmapProp, kCacheDcProp}) RemovePropW(mask, key);
    return;  // the cache frees what it holds
  }
  cache->oldBitmap = nullptr;
  cache->bitmap.release();
  cache->dc.release();
}

rt::Bitmap blurBitmap(HBITMAP bitmap, int strength) {
  if (strength < 1) strength = kDefaultStrength;
  BITMAP info{};
  if (bitmap == nullptr || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight == 0)
    return {};
  const int w = info.bmWidth, h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  rt::WindowDc screen(nullptr);
  rt::DibSection result = rt::makeDibSection(screen.get(), w, h, 32, rt::RowOrder::TopDown);
  if (!result) return {};
  if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(h), result.bits, &result.info, DIB_RGB_COLORS) != h)
    return {};
  if (!blurPixels(result.bits, w, h, result.stride, strength * 2)) return {};
  return std::move(result.bitmap);
}

void blendOverlay(HDC target, HDC source, int x, int y, int width, int height, int alpha) {
  if (alpha < 1) return;
  if (alpha > 255) alpha = 255;
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
  alphaBlend(target, x, y, width, height, source, x, y, width, height, blend);
}

void applyMaskBrush(HWND mask, COLORREF colour, int alpha) {
  {
    std::lock_guard<std::mutex> guard(masks().lock);
    rt::Brush previous(static_cast<HBRUSH>(RemovePropW(mask, kBrushProp)));
    rt::Brush brush(colour != 0 ? CreateSolidBrush(colour) : nullptr);
    if (SetPropW(mask, kBrushProp, brush.get())) brush.release();  // the mask owns it now
  }
  UpdateWindow(mask);
  SetLayeredWindowAttributes(mask, colour, static_cast<BYTE>(std::clamp(alpha, 0, 255)), LWA_ALPHA);
}

bool registerMaskClass(const wchar_t* name, HINSTANCE instance) {
  if (instance == nullptr) instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, name, &wc) || GetClassInfoExW(nullptr, name, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = maskWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = name;
  // Another thread may have registered it meanwhile.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void hookCoveredWindow(HWND window) {
  if (GetPropW(window, kProcProp) != nullptr) return;
  // The previous procedure is stored first: the window may be served by another
  // thread that must find it as soon as ours is in place.
  SetPropW(window, kProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&coveredWindowProc));
}

LRESULT CALLBACK maskWindowProc(HWND mask, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      std::lock_guard<std::mutex> guard(masks().lock);
      HBRUSH brush = static_cast<HBRUSH>(GetPropW(mask, kBrushProp));
      if (brush == nullptr) break;
      RECT client;
      GetClientRect(mask, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 0;
    }
    case WM_PAINT: {
      if (GetPropW(mask, kCacheDcProp) == nullptr) break;
      RECT client;
      GetClientRect(mask, &client);
      rt::PaintDc paint(mask);  // may erase first, which takes the lock itself
      std::lock_guard<std::mutex> guard(masks().lock);
      if (HDC cache = static_cast<HDC>(GetPropW(mask, kCacheDcProp)))
        BitBlt(paint.get(), 0, 0, client.right, client.bottom, cache, 0, 0, SRCCOPY);
      return 0;
    }
    case WM_DESTROY:
    case WM_NCDESTROY:
      releaseMask(mask);
      break;
    default:
      break;
  }
  return DefWindowProcW(mask, message, wParam, lParam);
}

LRESULT CALLBACK coveredWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kProcProp));
  if (message == WM_MOVE || message == WM_DESTROY) {
    HWND mask = static_cast<HWND>(GetPropW(window, kMaskProp));
    if (mask != nullptr) {
      if (message == WM_MOVE)
        layoutMask(mask);
      else
        destroyMask(mask);
    }
  }
  LRESULT result = previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam)
                                       : DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) RemovePropW(window, kProcProp);
  return result;
}

}  // namespace effects
