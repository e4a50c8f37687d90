// Times the busy mask and the shadow redraw on a move against one PrintWindow
// plus one BitBlt of the same window, all in this run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "effects/busy_mask.h"
#include "effects/gdiplus_startup.h"
#include "effects/window_shadow.h"
#include "tests/effects/test_window.h"

namespace {

double nowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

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

}  // namespace

int main() {
  effects::startGdiplus();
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

  int x = 100;
  const double bareMove = median(runs, [&] {
    x = x == 100 ? 101 : 100;
    SetWindowPos(w, nullptr, x, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
  effects::setWindowShadow(w);
  effects::test::pumpMessages();
  const double shadowedMove = median(runs, [&] {
    x = x == 100 ? 101 : 100;
    SetWindowPos(w, nullptr, x, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
  const double fullRender = median(runs, [&] { effects::renderShadow(w); });

  std::printf("effects benchmark, %d x %d window, median of %d runs\n", W, H, runs);
  std::printf("floor: PrintWindow + BitBlt          %8.3f ms\n", floor);
  std::printf("busy mask shown                      %8.3f ms  (%.2f x floor; goal <= 20 ms)\n",
              busyMask, busyMask / floor);
  std::printf("window move without shadow           %8.3f ms\n", bareMove);
  std::printf("window move with shadow              %8.3f ms\n", shadowedMove);
  std::printf("shadow redraw on a move (difference) %8.3f ms  (%.2f x floor; goal <= 2 ms)\n",
              shadowedMove - bareMove, (shadowedMove - bareMove) / floor);
  std::printf("full shadow picture redraw (resize)  %8.3f ms  (%.2f x floor)\n", fullRender,
              fullRender / floor);
  return 0;
}
