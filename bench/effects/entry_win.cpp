// Times the busy mask and the shadow redraw on a move against one PrintWindow
// plus one BitBlt of the same window, all in this run, and the mask with its
// earlier GDI+ blur beside it.
//
//   effects_bench                          the timings
//   effects_bench --compare IN.bmp OUT.bmp the busy mask over a window showing
//       IN.bmp with the earlier blur (left) and today's (right) into OUT.bmp,
//       and how far the two pictures differ
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/effects/reference_blur.h"
#include "effects/busy_mask.h"
#include "effects/gdiplus_startup.h"
#include "effects/window_shadow.h"
#include "tests/effects/test_window.h"

namespace {

using bench::nowMs;

// Median of runs of measured(), with between() run untimed after each.
double median(int runs, const std::function<void()>& measured,
              const std::function<void()>& between = [] {}) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = nowMs();
    measured();
    times.push_back(nowMs() - start);
    between();
    effects::test::pumpMessages();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The busy mask's picture as it was made with the GDI+ blur: the snapshot
// blurred, then darkened with black at 50.
effects::test::Pixels earlierMaskPicture(HWND window, int width, int height) {
  rt::WindowDc screen(window);
  rt::MemoryDc dc(CreateCompatibleDC(screen.get()));
  rt::Bitmap snapshot(CreateCompatibleBitmap(screen.get(), width, height));
  {
    rt::SelectObjectScope select(dc.get(), snapshot.get());
    PrintWindow(window, dc.get(), PW_CLIENTONLY);
  }
  rt::Bitmap blurred = effects::bench::gdiplusBlur(snapshot.get());
  rt::SelectObjectScope select(dc.get(), blurred ? blurred.get() : snapshot.get());
  rt::MemoryDc overlay(CreateCompatibleDC(screen.get()));
  rt::Bitmap black(CreateCompatibleBitmap(screen.get(), width, height));
  rt::SelectObjectScope selectBlack(overlay.get(), black.get());
  RECT all{0, 0, width, height};
  SetBkColor(overlay.get(), 0);
  ExtTextOutA(overlay.get(), 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  effects::blendOverlay(dc.get(), overlay.get(), 0, 0, width, height, 50);
  return effects::test::Pixels::copyOf(dc.get(), 0, 0, width, height);
}

HBITMAP g_picture = nullptr;

LRESULT CALLBACK pictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto paint = [](HDC dc) {
    BITMAP info{};
    GetObjectA(g_picture, sizeof info, &info);
    rt::MemoryDc source(CreateCompatibleDC(dc));
    rt::SelectObjectScope select(source.get(), g_picture);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
  };
  switch (message) {
    case WM_PAINT: {
      rt::PaintDc dc(window);
      paint(dc.get());
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

bool writeBmp(const char* path, const std::vector<std::uint32_t>& pixels, int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(stride * height);
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fwrite(&file, sizeof file, 1, f);
  std::fwrite(&info, sizeof info, 1, f);
  std::vector<unsigned char> row(static_cast<std::size_t>(stride), 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      row[x * 3] = static_cast<unsigned char>(p & 0xFF);
      row[x * 3 + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<unsigned char>((p >> 16) & 0xFF);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

int compareMasks(const char* in, const char* out) {
  g_picture = static_cast<HBITMAP>(LoadImageA(nullptr, in, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  BITMAP info{};
  if (!g_picture || !GetObjectA(g_picture, sizeof info, &info)) {
    std::fprintf(stderr, "effects_bench: cannot read %s\n", in);
    return 1;
  }
  const int w = info.bmWidth, h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  WNDCLASSA wc{};
  wc.lpfnWndProc = pictureProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QpBenchPicture";
  RegisterClassA(&wc);
  rt::OwnedWindow window(CreateWindowExA(0, "QpBenchPicture", "", WS_POPUP, 60, 60, w, h, nullptr, nullptr,
                                         GetModuleHandleA(nullptr), nullptr));
  ShowWindow(window.get(), SW_SHOWNOACTIVATE);
  UpdateWindow(window.get());
  effects::test::pumpMessages();

  effects::test::Pixels earlier = earlierMaskPicture(window.get(), w, h);
  HWND mask = effects::showBusyMask(window.get());
  effects::test::pumpMessages();
  effects::test::Pixels today = effects::test::Pixels::copyOf(
      static_cast<HDC>(GetPropA(mask, "ZizuvMask_hCacheDC")), 0, 0, w, h);
  effects::hideMask(mask);

  const int gap = 6, wide = 2 * w + gap;
  std::vector<std::uint32_t> both(static_cast<std::size_t>(wide) * h, 0xFFFFFF);
  long long total = 0;
  int largest = 0;
  long long over8 = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t a = earlier.at(x, y), b = today.at(x, y);
      both[static_cast<std::size_t>(y) * wide + x] = a;
      both[static_cast<std::size_t>(y) * wide + w + gap + x] = b;
      int worst = 0;
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        total += d;
        worst = std::max(worst, d);
      }
      largest = std::max(largest, worst);
      over8 += worst > 8;
    }
  std::printf("mask pictures, %d x %d: earlier GDI+ blur (left) and today's blur (right)\n", w, h);
  std::printf("difference per channel: mean %.2f, largest %d; pixels differing by more than 8: %.2f %%\n",
              static_cast<double>(total) / (3.0 * w * h), largest, 100.0 * static_cast<double>(over8) / (w * h));
  if (!writeBmp(out, both, wide, h)) {
    std::fprintf(stderr, "effects_bench: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  effects::startGdiplus();
  if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) return compareMasks(argv[2], argv[3]);
  const int W = 414, H = 400, runs = 41;
  rt::OwnedWindow window = effects::test::makePatternPopup(100, 100, W, H);
  HWND w = window.get();

  rt::WindowDc screen(w);
  rt::MemoryDc mem(CreateCompatibleDC(screen.get()));
  rt::Bitmap bitmap(CreateCompatibleBitmap(screen.get(), W, H));
  rt::SelectObjectScope select(mem.get(), bitmap.get());
  const double floor = median(runs, [&] {
    PrintWindow(w, mem.get(), PW_CLIENTONLY);
    BitBlt(screen.get(), 0, 0, W, H, mem.get(), 0, 0, SRCCOPY);
    GdiFlush();
  });

  HWND mask = nullptr;
  const double busyMask = median(
      runs, [&] { mask = effects::showBusyMask(w); }, [&] { effects::hideMask(mask); });

  const double earlierMask = median(runs, [&] { earlierMaskPicture(w, W, H); });

  // The shadow's share of a move: two windows alike but for the shadow,
  // moved in turn (which goes first alternates), so that the machine's load
  // falls on both alike; the median of the differences of many such pairs.
  rt::OwnedWindow bare = effects::test::makePatternPopup(600, 100, W, H);
  effects::setWindowShadow(w);
  effects::test::pumpMessages();
  const int moveRuns = 401;
  std::vector<double> bareMoves, shadowedMoves, differences;
  int x = 100;
  auto timedMove = [&](HWND window, int left) {
    const double start = nowMs();
    SetWindowPos(window, nullptr, left, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return nowMs() - start;
  };
  for (int i = 0; i < moveRuns; ++i) {
    x = x == 100 ? 101 : 100;
    double plain, shadowed;
    if (i % 2) {
      plain = timedMove(bare.get(), x + 500);
      shadowed = timedMove(w, x);
    } else {
      shadowed = timedMove(w, x);
      plain = timedMove(bare.get(), x + 500);
    }
    effects::test::pumpMessages();
    bareMoves.push_back(plain);
    shadowedMoves.push_back(shadowed);
    differences.push_back(shadowed - plain);
  }
  auto middle = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double bareMove = middle(bareMoves), shadowedMove = middle(shadowedMoves);
  const double shadowShare = middle(differences);
  const double fullRender = median(runs, [&] { effects::renderShadow(w); });

  std::printf("effects benchmark, %d x %d window, median of %d runs\n", W, H, runs);
  std::printf("floor: PrintWindow + BitBlt          %8.3f ms\n", floor);
  std::printf("busy mask shown                      %8.3f ms  (%.2f x floor; goal <= 12 ms)\n",
              busyMask, busyMask / floor);
  std::printf("busy mask picture, earlier GDI+ blur   %8.3f ms  (for comparison)\n", earlierMask);
  std::printf("window move without shadow           %8.3f ms  (median of %d)\n", bareMove, moveRuns);
  std::printf("window move with shadow              %8.3f ms  (median of %d)\n", shadowedMove, moveRuns);
  std::printf("shadow redraw on a move (difference) %8.3f ms  (median of %d pairs; %.2f x floor; goal <= 2 ms)\n",
              shadowShare, moveRuns, shadowShare / floor);
  std::printf("full shadow picture redraw (resize)  %8.3f ms  (%.2f x floor)\n", fullRender,
              fullRender / floor);
  return 0;
}
