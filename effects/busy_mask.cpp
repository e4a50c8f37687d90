#include "effects/busy_mask.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "effects/gdiplus_api.h"

namespace effects {

namespace {

const char kMaskClass[] = "ZizuvMask";
const char kMaskProp[] = "ZizuvMask_hWnd";
const char kRgnProp[] = "ZizuvMask_Rgn";
const char kBlurProp[] = "ZizuvMask_Blur";
const char kBrushProp[] = "ZizuvMask_Brush";
const char kCacheDcProp[] = "ZizuvMask_hCacheDC";
const char kCacheBitmapProp[] = "ZizuvMask_hCacheBitmap";
const char kCacheOldBitmapProp[] = "ZizuvMask_hCacheOldBitmap";
const char kProcProp[] = "ZizuvMask_Proc";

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

// What a mask owns. Kept here rather than only in window properties: a mask can
// end with its thread, and then its window, properties and all, is gone without
// a message.
struct MaskState {
  HWND covered = nullptr;
  unsigned watch = 0;  // serial of the watch on the thread that showed it; 0 = none
  std::unique_ptr<MaskCache> cache;
  rt::Brush brush;
};

// Waits for a thread that showed masks to end, then releases what they owned.
struct ThreadWatch {
  unsigned serial = 0;
  rt::KernelHandle thread;
  HANDLE wait = nullptr;
};

// Everything shared between the threads that show masks, behind one lock.
struct MaskRegistry {
  std::mutex lock;
  std::vector<HWND> maskWindows;
  std::map<HWND, MaskState> masks;
  // Keyed by serial, not by thread id: Windows reuses the id of an ended
  // thread, possibly before the wait on that thread has reported its end.
  std::map<unsigned, ThreadWatch> watches;
  std::map<DWORD, unsigned> watchOfThread;
  unsigned nextSerial = 1;
};

// Never destroyed: masks may still end on other threads while the process ends.
MaskRegistry& registry() {
  static MaskRegistry* r = new MaskRegistry;
  return *r;
}

HWND coveredOf(HWND mask) {
  HWND covered = GetWindow(mask, GW_OWNER);
  return covered != nullptr ? covered : GetParent(mask);
}

bool isMaskWindow(HWND window) {
  wchar_t name[16];
  return IsWindow(window) && GetClassNameW(window, name, 16) > 0 && lstrcmpW(name, L"ZizuvMask") == 0;
}

// Releases the mask's picture and brush and clears its properties and the
// covered window's pointer to it. Safe from any thread and more than once.
void releaseMask(HWND mask) {
  MaskState state;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto it = registry().masks.find(mask);
    if (it == registry().masks.end()) return;
    state = std::move(it->second);
    registry().masks.erase(it);
  }
  state.cache.reset();
  state.brush.reset();
  if (IsWindow(mask)) {
    for (const char* key : {kRgnProp, kBlurProp, kBrushProp, kCacheDcProp, kCacheBitmapProp,
                            kCacheOldBitmapProp})
      RemovePropA(mask, key);
  }
  if (state.covered != nullptr && GetPropA(state.covered, kMaskProp) == mask)
    RemovePropA(state.covered, kMaskProp);
}

VOID CALLBACK threadEnded(PVOID context, BOOLEAN) {
  const unsigned serial = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(context));
  std::vector<HWND> ended;
  ThreadWatch watch;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    for (const auto& entry : registry().masks)
      if (entry.second.watch == serial) ended.push_back(entry.first);
    auto it = registry().watches.find(serial);
    if (it != registry().watches.end()) {
      watch = std::move(it->second);
      registry().watches.erase(it);
    }
    for (auto t = registry().watchOfThread.begin(); t != registry().watchOfThread.end(); ++t)
      if (t->second == serial) {
        registry().watchOfThread.erase(t);
        break;
      }
  }
  for (HWND mask : ended) releaseMask(mask);
  // Inside its own callback the wait can only be unregistered without waiting.
  if (watch.wait != nullptr) UnregisterWait(watch.wait);
}

// The serial of the watch on the calling thread (started if needed); 0 when
// the thread cannot be watched. Called with the registry locked.
unsigned watchCurrentThread() {
  MaskRegistry& r = registry();
  const DWORD id = GetCurrentThreadId();
  auto known = r.watchOfThread.find(id);
  if (known != r.watchOfThread.end()) {
    auto w = r.watches.find(known->second);
    // Still this thread, not an ended one whose id came back.
    if (w != r.watches.end() && WaitForSingleObject(w->second.thread.get(), 0) == WAIT_TIMEOUT) return known->second;
    r.watchOfThread.erase(known);
  }
  ThreadWatch watch;
  watch.serial = r.nextSerial++;
  watch.thread.reset(OpenThread(SYNCHRONIZE, FALSE, id));
  if (!watch.thread) return 0;
  if (!RegisterWaitForSingleObject(&watch.wait, watch.thread.get(), threadEnded,
                                   reinterpret_cast<PVOID>(static_cast<UINT_PTR>(watch.serial)), INFINITE,
                                   WT_EXECUTEONLYONCE))
    return 0;
  const unsigned serial = watch.serial;
  r.watchOfThread[id] = serial;
  r.watches.emplace(serial, std::move(watch));
  return serial;
}

void destroyOldMask(HWND window) {
  HWND old = static_cast<HWND>(GetPropA(window, kMaskProp));
  if (old != nullptr && IsWindow(old)) destroyMask(old);
}

void unhookCovered(HWND window) {
  HANDLE previous = GetPropA(window, kProcProp);
  if (previous == nullptr) return;
  // Another procedure installed over ours since keeps ours in its chain.
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&coveredWindowProc))
    return;
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropA(window, kProcProp);
}

std::wstring wideText(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
  return wide;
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
  const std::wstring className = wideText(kMaskClass);
  registerMaskClass(className.c_str());
  HWND mask = CreateWindowExW(exStyle, className.c_str(), L"", style, 0, 0, 0, 0, window, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  if (mask == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    MaskState& state = registry().masks[mask];
    state.covered = window;
    state.watch = watchCurrentThread();
  }

  SetPropA(window, kMaskProp, mask);
  SetPropA(mask, kRgnProp, cutoutWindow);
  SetPropA(mask, kBlurProp, reinterpret_cast<HANDLE>(blur ? 1 : 0));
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
  std::lock_guard<std::mutex> guard(registry().lock);
  registry().maskWindows.push_back(mask);
  return mask;
}

void hideMask(HWND mask) {
  std::vector<HWND> doomed;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto& list = registry().maskWindows;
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
  std::lock_guard<std::mutex> guard(registry().lock);
  return registry().maskWindows;
}

void destroyMask(HWND mask) {
  // A listed handle may outlive its mask; never act on some other window that
  // came to carry the same handle.
  if (!isMaskWindow(mask)) {
    releaseMask(mask);
    return;
  }
  HWND covered = coveredOf(mask);
  releaseMask(mask);
  if (covered != nullptr && GetPropA(covered, kMaskProp) == mask) RemovePropA(covered, kMaskProp);
  for (HWND w = covered; w != nullptr; w = GetParent(w))
    if (GetPropA(w, kMaskProp) == nullptr) unhookCovered(w);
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
  HWND cutout = static_cast<HWND>(GetPropA(mask, kRgnProp));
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

void renderMaskCache(HWND mask, bool blur, COLORREF colour, int alpha) {
  HWND covered = coveredOf(mask);
  if (covered == nullptr) return;
  RECT client{};
  GetClientRect(covered, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  const int w6 = w / 6, h6 = h / 6;

  rt::WindowDc screen(covered);
  auto cache = std::make_unique<MaskCache>();
  cache->dc.reset(CreateCompatibleDC(screen.get()));
  cache->bitmap.reset(CreateCompatibleBitmap(screen.get(), w, h));
  if (!cache->dc || !cache->bitmap) return;
  cache->oldBitmap = SelectObject(cache->dc.get(), cache->bitmap.get());
  // Taken before the mask shows, so the mask is never part of its own picture.
  PrintWindow(covered, cache->dc.get(), PW_CLIENTONLY);

  if (blur) {
    // GDI+ must not be handed a bitmap that sits in a DC.
    SelectObject(cache->dc.get(), cache->oldBitmap);
    rt::Bitmap blurred = blurBitmap(cache->bitmap.get());
    const bool gdiplusBlurred = static_cast<bool>(blurred);
    if (gdiplusBlurred) cache->bitmap = std::move(blurred);
    SelectObject(cache->dc.get(), cache->bitmap.get());
    if (!gdiplusBlurred && w6 > 0 && h6 > 0) {
      // No GDI+ blur: a sixth-size halftone copy scaled back up instead.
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
    rt::MemoryDc overlay(CreateCompatibleDC(screen.get()));
    rt::Bitmap overlayBitmap(CreateCompatibleBitmap(screen.get(), w, h));
    if (overlay && overlayBitmap) {
      rt::SelectObjectScope select(overlay.get(), overlayBitmap.get());
      // A new bitmap's content is not defined, so black is painted too.
      RECT all{0, 0, w, h};
      SetBkColor(overlay.get(), colour);
      ExtTextOutA(overlay.get(), 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
      blendOverlay(cache->dc.get(), overlay.get(), 0, 0, w, h, alpha);
    }
  }

  SetPropA(mask, kCacheDcProp, cache->dc.get());
  SetPropA(mask, kCacheBitmapProp, cache->bitmap.get());
  SetPropA(mask, kCacheOldBitmapProp, cache->oldBitmap);
  std::lock_guard<std::mutex> guard(registry().lock);
  auto it = registry().masks.find(mask);
  if (it != registry().masks.end()) it->second.cache = std::move(cache);
}

rt::Bitmap blurBitmap(HBITMAP bitmap, int strength) {
  if (strength < 1) strength = 2;
  if (bitmap == nullptr) return {};
  gp::GpBitmap* sourceBitmap = nullptr;
  gp::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &sourceBitmap);
  GpImageOwner source(sourceBitmap);
  if (!source) return {};
  UINT W = 0, H = 0;
  gp::GdipGetImageWidth(source.get(), &W);
  gp::GdipGetImageHeight(source.get(), &H);
  const UINT d = static_cast<UINT>(strength) * 2;
  const UINT sw = W / d, sh = H / d;
  if (W == 0 || H == 0 || sw == 0 || sh == 0) return {};
  gp::GpBitmap* reducedBitmap = nullptr;
  gp::GdipCreateBitmapFromScan0(static_cast<INT>(sw), static_cast<INT>(sh), 0, PixelFormat32bppRGB,
                                nullptr, &reducedBitmap);
  GpImageOwner reduced(reducedBitmap);
  if (!reduced) return {};

  auto scale = [](gp::GpImage* into, gp::GpImage* from, UINT tw, UINT th, UINT fw, UINT fh) {
    GpGraphicsOwner g;
    gp::GdipGetImageGraphicsContext(into, g.out());
    if (!g) return;
    gp::GdipSetSmoothingMode(g.get(), gp::SmoothingModeAntiAlias);
    gp::GdipSetCompositingQuality(g.get(), gp::CompositingQualityGammaCorrected);
    gp::GdipSetInterpolationMode(g.get(), gp::InterpolationModeHighQualityBilinear);
    gp::GdipSetPixelOffsetMode(g.get(), gp::PixelOffsetModeDefault);
    gp::GdipDrawImageRectRect(g.get(), from, 0, 0, static_cast<gp::REAL>(tw),
                              static_cast<gp::REAL>(th), 0, 0, static_cast<gp::REAL>(fw),
                              static_cast<gp::REAL>(fh), gp::UnitPixel, nullptr, nullptr, nullptr);
  };
  scale(reduced.get(), source.get(), sw, sh, W, H);
  scale(source.get(), reduced.get(), W, H, sw, sh);

  HBITMAP result = nullptr;
  gp::GdipCreateHBITMAPFromBitmap(static_cast<gp::GpBitmap*>(source.get()), &result, 0);
  return rt::Bitmap(result);
}

void blendOverlay(HDC target, HDC source, int x, int y, int width, int height, int alpha) {
  if (alpha < 1) return;
  if (alpha > 255) alpha = 255;
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
  AlphaBlend(target, x, y, width, height, source, x, y, width, height, blend);
}

void applyMaskBrush(HWND mask, COLORREF colour, int alpha) {
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto it = registry().masks.find(mask);
    if (it != registry().masks.end()) {
      it->second.brush.reset(colour != 0 ? CreateSolidBrush(colour) : nullptr);
      SetPropA(mask, kBrushProp, it->second.brush.get());
    }
  }
  UpdateWindow(mask);
  SetLayeredWindowAttributes(mask, colour, static_cast<BYTE>(std::clamp(alpha, 0, 255)), LWA_ALPHA);
}

bool registerMaskClass(const wchar_t* name, HINSTANCE instance) {
  if (instance == nullptr) instance = GetModuleHandleA(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, name, &wc) || GetClassInfoExW(nullptr, name, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = maskWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = name;
  // Another thread may have registered it meanwhile.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void hookCoveredWindow(HWND window) {
  if (GetPropA(window, kProcProp) != nullptr) return;
  // The previous procedure is stored first: the window may be served by another
  // thread that must find it as soon as ours is in place.
  SetPropA(window, kProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_WNDPROC)));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&coveredWindowProc));
}

LRESULT CALLBACK maskWindowProc(HWND mask, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      std::lock_guard<std::mutex> guard(registry().lock);
      auto it = registry().masks.find(mask);
      if (it == registry().masks.end() || !it->second.brush) break;
      RECT client;
      GetClientRect(mask, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, it->second.brush.get());
      return 0;
    }
    case WM_PAINT: {
      auto hasCache = [mask] {
        auto it = registry().masks.find(mask);
        return it != registry().masks.end() && it->second.cache ? it->second.cache.get() : nullptr;
      };
      {
        std::lock_guard<std::mutex> guard(registry().lock);
        if (hasCache() == nullptr) break;
      }
      RECT client;
      GetClientRect(mask, &client);
      rt::PaintDc paint(mask);  // may erase first, which takes the lock itself
      std::lock_guard<std::mutex> guard(registry().lock);
      if (MaskCache* cache = hasCache())
        BitBlt(paint.get(), 0, 0, client.right, client.bottom, cache->dc.get(), 0, 0, SRCCOPY);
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
  auto previous = reinterpret_cast<WNDPROC>(GetPropA(window, kProcProp));
  if (message == WM_MOVE || message == WM_DESTROY) {
    HWND mask = static_cast<HWND>(GetPropA(window, kMaskProp));
    if (mask != nullptr) {
      if (message == WM_MOVE)
        layoutMask(mask);
      else
        destroyMask(mask);
    }
  }
  LRESULT result = previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam)
                                       : DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) RemovePropA(window, kProcProp);
  return result;
}

}  // namespace effects
