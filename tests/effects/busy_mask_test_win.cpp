#include "effects/busy_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/gdiplus_startup.h"
#include "tests/effects/rect_checks.h"
#include "tests/effects/test_window.h"

namespace {

using effects::test::blueOf;
using effects::test::greenOf;
using effects::test::redOf;

class BusyMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(effects::startGdiplus());
    effects::hideMask();
  }
  void TearDown() override {
    effects::hideMask();
    effects::test::pumpMessages();
  }
};

HWND maskOf(HWND window) { return static_cast<HWND>(GetPropA(window, "ZizuvMask_hWnd")); }

std::string classOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The mask's rendered picture, read from its cache DC.
effects::test::Pixels cachedPicture(HWND mask) {
  RECT r{};
  GetClientRect(mask, &r);
  HDC cache = static_cast<HDC>(GetPropA(mask, "ZizuvMask_hCacheDC"));
  EXPECT_NE(cache, nullptr);
  return effects::test::Pixels::copyOf(cache, 0, 0, r.right, r.bottom);
}

// A COLORREF with every channel scaled by keep / 255 and tinted towards tint.
COLORREF blended(COLORREF c, COLORREF tint, int alpha) {
  auto mix = [alpha](int from, int to) { return (from * (255 - alpha) + to * alpha) / 255; };
  return RGB(mix(GetRValue(c), GetRValue(tint)), mix(GetGValue(c), GetGValue(tint)),
             mix(GetBValue(c), GetBValue(tint)));
}

void expectColour(std::uint32_t pixel, COLORREF expected, int tolerance) {
  EXPECT_NEAR(redOf(pixel), GetRValue(expected), tolerance);
  EXPECT_NEAR(greenOf(pixel), GetGValue(expected), tolerance);
  EXPECT_NEAR(blueOf(pixel), GetBValue(expected), tolerance);
}

using effects::test::expectRect;
using effects::test::windowRect;

TEST_F(BusyMaskTest, BusyMaskCoversTheClientAreaWithTheBlurredDarkenedWindow) {
  rt::OwnedWindow window = effects::test::makePatternWindow(120, 90, 414, 400, WS_OVERLAPPEDWINDOW);
  HWND w = window.get();
  HWND mask = effects::showBusyMask(w);
  ASSERT_NE(mask, nullptr);
  effects::test::pumpMessages();

  EXPECT_EQ(classOf(mask), "ZizuvMask");
  EXPECT_TRUE(IsWindowUnicode(mask));
  EXPECT_EQ(GetParent(mask), w);
  EXPECT_TRUE(GetWindowLongW(mask, GWL_STYLE) & WS_CHILD);
  EXPECT_TRUE(IsWindowVisible(mask));
  EXPECT_EQ(maskOf(w), mask);
  EXPECT_EQ(GetPropA(mask, "ZizuvMask_Blur"), reinterpret_cast<HANDLE>(1));
  EXPECT_EQ(GetPropA(mask, "ZizuvMask_Rgn"), nullptr);
  // Exactly the client area: not the caption, not the borders.
  expectRect(windowRect(mask), effects::test::clientRectOnScreen(w));
  EXPECT_NE(windowRect(mask).top, windowRect(w).top);

  effects::test::Pixels picture = cachedPicture(mask);
  ASSERT_EQ(picture.width(), 414);
  ASSERT_EQ(picture.height(), 400);
  // Far from the seam the blur keeps each colour; all of it is at 205/255.
  for (int y : {30, 200, 370}) {
    SCOPED_TRACE(y);
    expectColour(picture.at(40, y), blended(effects::test::kLeftColour, 0, 50), 3);
    expectColour(picture.at(380, y), blended(effects::test::kRightColour, 0, 50), 3);
  }
  // At the seam (column 207) the colours run into each other over several pixels.
  const int y = 200;
  const int leftRed = GetRValue(blended(effects::test::kLeftColour, 0, 50));
  const int rightRed = GetRValue(blended(effects::test::kRightColour, 0, 50));
  int between = 0;
  for (int x = 195; x < 220; ++x) {
    const int r = redOf(picture.at(x, y));
    if (r < leftRed - 8 && r > rightRed + 8) ++between;
    EXPECT_GE(redOf(picture.at(x - 1, y)) + 2, r) << "falls from left to right at " << x;
  }
  EXPECT_GE(between, 3) << "a blurred seam spans several pixels";

  // What the mask shows on screen is that picture.
  HDC screen = GetDC(nullptr);
  RECT client = effects::test::clientRectOnScreen(w);
  effects::test::Pixels shown = effects::test::Pixels::copyOf(screen, client.left, client.top, 414, 400);
  ReleaseDC(nullptr, screen);
  for (int x : {40, 200, 207, 214, 380}) {
    SCOPED_TRACE(x);
    expectColour(shown.at(x, 200), RGB(redOf(picture.at(x, 200)), greenOf(picture.at(x, 200)),
                                       blueOf(picture.at(x, 200))), 2);
  }
}

TEST_F(BusyMaskTest, AlphaIsClampedAndZeroOnlyBlurs) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 240, 160);
  struct Case {
    int alpha;
    int effective;
  } cases[] = {{0, 0}, {-20, 0}, {300, 255}, {255, 255}, {120, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    HWND mask = effects::showBusyMask(window.get(), nullptr, c.alpha);
    ASSERT_NE(mask, nullptr);
    effects::test::Pixels picture = cachedPicture(mask);
    expectColour(picture.at(20, 80), blended(effects::test::kLeftColour, 0, c.effective), 3);
    expectColour(picture.at(220, 80), blended(effects::test::kRightColour, 0, c.effective), 3);
  }
}

TEST_F(BusyMaskTest, PlainMaskTintsTheUnblurredSnapshot) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 240, 160);
  struct Case {
    const char* name;
    COLORREF colour;
    int alpha;  // -1: not given
    int expectedAlpha;
  } cases[] = {{"defaults", 0, -1, 150}, {"red at 100", RGB(255, 0, 0), 100, 100},
               {"green at 40", RGB(0, 255, 0), 40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND mask = c.alpha < 0 ? effects::showMask(window.get())
                            : effects::showMask(window.get(), nullptr, false, false, c.colour, c.alpha);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(GetPropA(mask, "ZizuvMask_Blur"), nullptr);
    effects::test::Pixels picture = cachedPicture(mask);
    // Unblurred: the seam stays a sharp step between columns 119 and 120.
    expectColour(picture.at(119, 80), blended(effects::test::kLeftColour, c.colour, c.expectedAlpha), 2);
    expectColour(picture.at(120, 80), blended(effects::test::kRightColour, c.colour, c.expectedAlpha), 2);
  }
}

TEST_F(BusyMaskTest, ShowingAgainReplacesTheMaskAndBlurCoversTheTopWindow) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 240, 160);
  HWND control = effects::test::makeChild(window.get(), 30, 30, 60, 40);
  HWND first = effects::showBusyMask(window.get());
  HWND second = effects::showMask(control, nullptr, true);  // blurred: covers the whole window
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(GetParent(second), window.get());
  EXPECT_EQ(maskOf(window.get()), second);
  EXPECT_EQ(maskOf(control), nullptr);
  expectRect(windowRect(second), effects::test::clientRectOnScreen(window.get()));
  auto list = effects::maskWindowList();
  EXPECT_EQ(list, (std::vector<HWND>{first, second}));
  // Destroying the covered window takes its mask with it.
  window.reset();
  EXPECT_FALSE(IsWindow(second));
}

TEST_F(BusyMaskTest, CutOutWindowStaysOpen) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 300, 200);
  struct Case {
    const char* name;
    RECT hole;  // in client coordinates
    std::vector<POINT> open, covered;
  } cases[] = {
      {"inside", {50, 60, 170, 100}, {{50, 60}, {169, 99}, {100, 80}}, {{49, 60}, {170, 99}, {50, 100}, {10, 10}}},
      {"partly outside", {260, 20, 330, 50}, {{260, 20}, {299, 49}}, {{259, 20}, {260, 50}, {299, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND hole = effects::test::makeChild(window.get(), c.hole.left, c.hole.top, c.hole.right - c.hole.left,
                                  c.hole.bottom - c.hole.top);
    HWND mask = effects::showBusyMask(window.get(), hole);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(GetPropA(mask, "ZizuvMask_Rgn"), hole);
    rt::Region region(CreateRectRgn(0, 0, 0, 0));
    ASSERT_NE(GetWindowRgn(mask, region.get()), ERROR);
    for (POINT p : c.open) EXPECT_FALSE(PtInRegion(region.get(), p.x, p.y)) << p.x << "," << p.y;
    for (POINT p : c.covered) EXPECT_TRUE(PtInRegion(region.get(), p.x, p.y)) << p.x << "," << p.y;
    if (c.hole.right > 300) {  // the part outside the window joins the region (XOR)
      EXPECT_TRUE(PtInRegion(region.get(), 310, 30));
    } else {
      RECT client = effects::test::clientRectOnScreen(window.get());
      POINT inHole{client.left + 100, client.top + 80}, beside{client.left + 20, client.top + 20};
      EXPECT_EQ(WindowFromPoint(inHole), hole);
      EXPECT_EQ(WindowFromPoint(beside), mask);
    }
    effects::hideMask(mask);
    DestroyWindow(hole);
  }
}

TEST_F(BusyMaskTest, LayeredSheetIsOwnedTranslucentAndFollowsMoves) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 240, 160);
  HWND w = window.get();
  HWND mask = effects::showMask(w, nullptr, false, true, RGB(0, 0, 255), 120);
  ASSERT_NE(mask, nullptr);
  effects::test::pumpMessages();
  EXPECT_EQ(GetWindow(mask, GW_OWNER), w);
  EXPECT_TRUE(GetWindowLongW(mask, GWL_STYLE) & WS_POPUP);
  const DWORD ex = static_cast<DWORD>(GetWindowLongW(mask, GWL_EXSTYLE));
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT), static_cast<DWORD>(WS_EX_LAYERED | WS_EX_TRANSPARENT));
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(mask, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 120);
  EXPECT_TRUE(flags & LWA_ALPHA);
  HBRUSH brush = static_cast<HBRUSH>(GetPropA(mask, "ZizuvMask_Brush"));
  LOGBRUSH info{};
  ASSERT_EQ(GetObjectW(brush, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.lbColor, RGB(0, 0, 255));
  expectRect(windowRect(mask), effects::test::clientRectOnScreen(w));

  SetWindowPos(w, nullptr, 333, 222, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  effects::test::pumpMessages();
  expectRect(windowRect(mask), effects::test::clientRectOnScreen(w));
  // A resize that does not move the window leaves the mask as it was.
  const RECT before = windowRect(mask);
  SetWindowPos(w, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  effects::test::pumpMessages();
  expectRect(windowRect(mask), before);

  effects::hideMask(mask);
  EXPECT_FALSE(IsWindow(mask));
  EXPECT_EQ(GetObjectType(brush), 0u) << "brush released";
}

TEST_F(BusyMaskTest, HidingReleasesEverythingAndUnhooks) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 200, 120);
  HWND w = window.get();
  const LONG_PTR original = GetWindowLongPtrW(w, GWLP_WNDPROC);
  HWND mask = effects::showBusyMask(w);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&effects::coveredWindowProc));
  EXPECT_EQ(GetPropA(w, "ZizuvMask_Proc"), reinterpret_cast<HANDLE>(original));
  // Its messages reach the window untranslated: every character of a text.
  SetWindowTextW(w, L"\u738B\u4DAE\U00020BB7\U0001F60A");
  wchar_t title[16] = {};
  GetWindowTextW(w, title, 16);
  EXPECT_EQ(std::wstring(title), L"\u738B\u4DAE\U00020BB7\U0001F60A");
  HGDIOBJ dc = GetPropA(mask, "ZizuvMask_hCacheDC");
  HGDIOBJ bitmap = GetPropA(mask, "ZizuvMask_hCacheBitmap");
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
  effects::hideMask();
  EXPECT_FALSE(IsWindow(mask));
  EXPECT_EQ(GetObjectType(dc), 0u);
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_EQ(maskOf(w), nullptr);
  EXPECT_EQ(GetPropA(w, "ZizuvMask_Proc"), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
  EXPECT_TRUE(effects::maskWindowList().empty());
  // Not a window: nothing happens.
  EXPECT_EQ(effects::showMask(nullptr), nullptr);
  effects::hideMask(mask);
}

struct WorkerMask {
  HWND window = nullptr;
  HWND mask = nullptr;
  HGDIOBJ dc = nullptr, bitmap = nullptr;
};

DWORD WINAPI showMaskAndEnd(void* context) {
  auto* job = static_cast<WorkerMask*>(context);
  job->mask = effects::showBusyMask(job->window);
  job->dc = GetPropA(job->mask, "ZizuvMask_hCacheDC");
  job->bitmap = GetPropA(job->mask, "ZizuvMask_hCacheBitmap");
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return 0;
}

// Runs a worker that shows a mask over the window and ends, pumping this
// thread's messages meanwhile (the worker's snapshot needs them).
WorkerMask maskFromWorker(HWND window) {
  WorkerMask job;
  job.window = window;
  rt::KernelHandle thread(CreateThread(nullptr, 0, showMaskAndEnd, &job, 0, nullptr));
  EXPECT_TRUE(static_cast<bool>(thread));
  HANDLE h = thread.get();
  while (MsgWaitForMultipleObjects(1, &h, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
    effects::test::pumpMessages();
  return job;
}

TEST_F(BusyMaskTest, MaskOfAWorkerEndsWithItsThreadAndTheNextOneWorks) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 240, 160);
  HWND w = window.get();
  WorkerMask job = maskFromWorker(w);
  ASSERT_NE(job.mask, nullptr);
  EXPECT_NE(job.dc, nullptr);
  EXPECT_FALSE(IsWindow(job.mask));
  // Its picture and the window's pointer to it are released once the thread is gone.
  EXPECT_TRUE(effects::test::pumpUntil([&] {
    return GetObjectType(job.dc) == 0 && GetObjectType(job.bitmap) == 0 && maskOf(w) == nullptr;
  }));
  EXPECT_EQ(effects::maskWindowList(), std::vector<HWND>{job.mask});

  HWND next = effects::showBusyMask(w);
  ASSERT_NE(next, nullptr);
  effects::test::pumpMessages();
  EXPECT_TRUE(IsWindowVisible(next));
  EXPECT_EQ(maskOf(w), next);
  effects::test::Pixels picture = cachedPicture(next);
  expectColour(picture.at(20, 80), blended(effects::test::kLeftColour, 0, 50), 3);

  effects::hideMask();
  EXPECT_TRUE(effects::maskWindowList().empty());
  EXPECT_FALSE(IsWindow(next));
  EXPECT_TRUE(IsWindow(w));
}

TEST_F(BusyMaskTest, AThousandMasksLeaveNothingBehind) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 96, 64);
  HWND w = window.get();
  const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  int leaked = 0;
  auto check = [&](HGDIOBJ dc, HGDIOBJ bitmap, HGDIOBJ brush) {
    leaked += GetObjectType(dc) != 0;
    leaked += GetObjectType(bitmap) != 0;
    if (brush != nullptr) leaked += GetObjectType(brush) != 0;
  };
  for (int i = 0; i < 1000; ++i) {
    HWND mask = (i % 3 == 2) ? effects::showMask(w, nullptr, false, true, RGB(9, 9, 9), 90)
                             : effects::showMask(w, nullptr, i % 3 == 0, false, 0, 60);
    ASSERT_NE(mask, nullptr);
    HGDIOBJ dc = GetPropA(mask, "ZizuvMask_hCacheDC");
    HGDIOBJ bitmap = GetPropA(mask, "ZizuvMask_hCacheBitmap");
    HGDIOBJ brush = GetPropA(mask, "ZizuvMask_Brush");
    if (i % 2) {
      effects::hideMask(mask);
    } else {
      effects::hideMask();
    }
    check(dc, bitmap, brush);
  }
  for (int i = 0; i < 20; ++i) {
    WorkerMask job = maskFromWorker(w);
    ASSERT_NE(job.mask, nullptr);
    ASSERT_TRUE(effects::test::pumpUntil([&] { return GetObjectType(job.dc) == 0; }));
    check(job.dc, job.bitmap, nullptr);
  }
  effects::hideMask();
  EXPECT_EQ(leaked, 0);
  const DWORD gdiAfter = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (gdiBefore != 0) {  // counted by Windows, not by Wine
    EXPECT_LE(gdiAfter, gdiBefore + 5);
  }
  // Masks that ended with their thread leave the window hooked; the next mask
  // shown and hidden here unhooks it.
  ASSERT_NE(effects::showBusyMask(w), nullptr);
  effects::hideMask();
  EXPECT_EQ(GetPropA(w, "ZizuvMask_Proc"), nullptr);
}

}  // namespace
