#include "effects/window_shadow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effects/gdiplus_startup.h"
#include "tests/effects/rect_checks.h"
#include "tests/effects/test_window.h"

namespace {

using effects::test::alphaOf;

class WindowShadowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(effects::startGdiplus()); }
};

HWND shadowOf(HWND window) { return static_cast<HWND>(GetPropA(window, "Zizuv.WndShadow")); }

std::string classOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK countShadows(HWND h, LPARAM count) {
  if (classOf(h) == "Zizuv.Shadow") ++*reinterpret_cast<int*>(count);
  return TRUE;
}

RECT grown(RECT r, int n) {
  InflateRect(&r, n, n);
  return r;
}

using effects::test::expectRect;
using effects::test::windowRect;

TEST_F(WindowShadowTest, PaintedShadowHasTheEdgeProfilesAndAClearMiddle) {
  struct Case {
    const char* name;
    COLORREF colour;
    int size;
    std::vector<int> nearEdge;  // top and left, outermost pixel first
    std::vector<int> farEdge;   // right and bottom
    int cornerTolerance;
  } cases[] = {
      {"black 5 (picture)", 0, 5, {15, 31, 53, 79, 111}, {15, 31, 53, 79, 111}, 2},
      {"black 10 (picture)", 0, 10, {11, 19, 28, 40, 53, 68, 85, 105, 122, 137},
       {11, 19, 28, 40, 53, 68, 85, 105, 122, 124}, 2},
      {"black 3 (rings)", 0, 3, {33, 66, 99}, {33, 66, 99}, 0},
      {"black 7 (rings)", 0, 7, {14, 28, 42, 56, 70, 84, 98}, {14, 28, 42, 56, 70, 84, 98}, 0},
      {"red 5 (rings)", RGB(255, 0, 0), 5, {20, 40, 60, 80, 100}, {20, 40, 60, 80, 100}, 0},
  };
  const int W = 260, H = 180;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    effects::test::Pixels px(W, H);
    effects::paintShadowPicture(px.dc(), W, H, c.colour, c.size);
    GdiFlush();
    const int n = c.size;
    for (int depth = 0; depth < n; ++depth) {
      SCOPED_TRACE(::testing::Message() << "depth " << depth);
      for (int along : {W / 3, W / 2}) {
        EXPECT_NEAR(alphaOf(px.at(along, depth)), c.nearEdge[depth], 1) << "top at " << along;
        EXPECT_NEAR(alphaOf(px.at(along, H - 1 - depth)), c.farEdge[depth], 1) << "bottom";
      }
      for (int along : {H / 3, H / 2}) {
        EXPECT_NEAR(alphaOf(px.at(depth, along)), c.nearEdge[depth], 1) << "left at " << along;
        EXPECT_NEAR(alphaOf(px.at(W - 1 - depth, along)), c.farEdge[depth], 1) << "right";
      }
    }
    // Rounded corners: nothing in the very corner pixels.
    EXPECT_LE(alphaOf(px.at(0, 0)), c.cornerTolerance);
    EXPECT_LE(alphaOf(px.at(W - 1, H - 1)), c.cornerTolerance);
    // The shadowed window itself is never darkened.
    int inside = 0;
    for (int y = n; y < H - n; ++y)
      for (int x = n; x < W - n; ++x) inside += px.at(x, y) != 0;
    EXPECT_EQ(inside, 0);
    // Colour: premultiplied, so red carries the alpha and the rest stays 0.
    const std::uint32_t mid = px.at(W / 2, n - 1);
    EXPECT_EQ(effects::test::greenOf(mid), 0);
    EXPECT_EQ(effects::test::blueOf(mid), 0);
    if (c.colour != 0) {
      EXPECT_NEAR(effects::test::redOf(mid), alphaOf(mid), 1);
    } else {
      EXPECT_EQ(effects::test::redOf(mid), 0);
    }
  }
}

TEST_F(WindowShadowTest, FivePixelCornerKeepsThePictureCorner) {
  effects::test::Pixels px(200, 160);
  effects::paintShadowPicture(px.dc(), 200, 160, 0, 5);
  GdiFlush();
  const int row0[11] = {0, 0, 0, 0, 3, 6, 9, 12, 13, 14, 15};
  const int row4[11] = {2, 11, 21, 34, 50, 66, 81, 93, 102, 107, 110};
  for (int c = 0; c <= 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(alphaOf(px.at(c, 0)), row0[c], 2);
    EXPECT_NEAR(alphaOf(px.at(c, 4)), row4[c], 2);
    EXPECT_NEAR(alphaOf(px.at(199 - c, 159 - 4)), row4[c], 2) << "mirrored at bottom right";
  }
}

TEST_F(WindowShadowTest, HelpersGiveArgbAndRoundedPaths) {
  EXPECT_EQ(effects::toArgb(RGB(0x12, 0x34, 0x56), 0x78), 0x78123456u);
  EXPECT_EQ(effects::toArgb(0, 150), 0x96000000u);
  struct Case {
    int radius;
    int points;  // a rectangle has 4; four arcs have 13 (Bezier points)
  } cases[] = {{0, 4}, {-3, 4}, {4, 13}, {500, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    rt::GpPathOwner path = effects::roundRectPath(2, 3, 50, 40, c.radius);
    ASSERT_TRUE(path);
    INT count = 0;
    Gdiplus::DllExports::GdipGetPointCount(path.get(), &count);
    EXPECT_GE(count, c.points);
    rt::gp::GpRectF bounds{};
    Gdiplus::DllExports::GdipGetPathWorldBounds(path.get(), &bounds, nullptr, nullptr);
    if (c.radius <= 20) {  // a larger radius overshoots this small box
      EXPECT_NEAR(bounds.X, 2, 0.01);
      EXPECT_NEAR(bounds.Y, 3, 0.01);
      EXPECT_NEAR(bounds.Width, 50, 0.01);
      EXPECT_NEAR(bounds.Height, 40, 0.01);
    }
  }
}

TEST_F(WindowShadowTest, ShadowWindowFollowsTheWindow) {
  rt::OwnedWindow window = effects::test::makePatternWindow(200, 150, 300, 200);
  HWND w = window.get();
  const LONG_PTR original = GetWindowLongPtrW(w, GWLP_WNDPROC);
  ASSERT_TRUE(effects::setWindowShadow(w));
  HWND shadow = shadowOf(w);
  ASSERT_TRUE(IsWindow(shadow));
  EXPECT_EQ(classOf(shadow), "Zizuv.Shadow");
  const DWORD style = static_cast<DWORD>(GetWindowLongA(shadow, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(shadow, GWL_EXSTYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_DISABLED | WS_CHILD | WS_CAPTION), WS_POPUP | WS_DISABLED);
  const DWORD wanted = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE;
  EXPECT_EQ(exStyle & wanted, wanted);
  EXPECT_EQ(GetWindow(shadow, GW_OWNER), w);
  EXPECT_EQ(GetPropA(shadow, "Zizuv.WndShadow.Size"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(GetPropA(shadow, "Zizuv.WndShadow.Color"), nullptr);
  EXPECT_EQ(GetPropA(w, "Zizuv.WndShadow.Proc"), reinterpret_cast<HANDLE>(original));
  // A Unicode procedure in front of a Unicode window: its messages reach the
  // window's own procedure untranslated (one of the ANSI calls would pass a
  // text through the code page, and any character it lacks as "?").
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&effects::shadowedWindowProc));
  SetWindowTextW(w, L"\u738B\u4DAE\U00020BB7\U0001F60A");
  wchar_t title[16] = {};
  GetWindowTextW(w, title, 16);
  EXPECT_EQ(std::wstring(title), L"\u738B\u4DAE\U00020BB7\U0001F60A");
  EXPECT_TRUE(IsWindowVisible(shadow));
  expectRect(windowRect(shadow), grown(windowRect(w), 5));

  struct Step {
    const char* name;
    std::function<void()> act;
    bool shadowShown;
  } steps[] = {
      {"move", [&] { SetWindowPos(w, nullptr, 260, 190, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }, true},
      {"resize", [&] { SetWindowPos(w, nullptr, 0, 0, 420, 260, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }, true},
      {"move and resize", [&] { MoveWindow(w, 50, 70, 333, 222, TRUE); }, true},
      {"hide", [&] { ShowWindow(w, SW_HIDE); }, false},
      {"show", [&] { ShowWindow(w, SW_SHOWNOACTIVATE); }, true},
      {"maximise", [&] { ShowWindow(w, SW_MAXIMIZE); }, false},
      {"restore", [&] { ShowWindow(w, SW_RESTORE); }, true},
      {"minimise", [&] { ShowWindow(w, SW_MINIMIZE); }, false},
      {"restore again", [&] { ShowWindow(w, SW_RESTORE); }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    effects::test::pumpMessages();
    EXPECT_EQ(IsWindowVisible(shadow) != FALSE, s.shadowShown);
    if (s.shadowShown) expectRect(windowRect(shadow), grown(windowRect(w), 5));
  }
  EXPECT_EQ(shadowOf(w), shadow) << "one shadow window throughout";
}

TEST_F(WindowShadowTest, SecondCallReusesTheWindowAndTheHook) {
  rt::OwnedWindow window = effects::test::makePatternWindow(100, 100, 200, 150);
  HWND w = window.get();
  const LONG_PTR original = GetWindowLongPtrW(w, GWLP_WNDPROC);
  ASSERT_TRUE(effects::setWindowShadow(w));
  HWND shadow = shadowOf(w);
  ASSERT_TRUE(effects::setWindowShadow(w, RGB(255, 0, 0), 10));
  EXPECT_EQ(shadowOf(w), shadow);
  EXPECT_EQ(GetPropA(shadow, "Zizuv.WndShadow.Size"), reinterpret_cast<HANDLE>(10));
  EXPECT_EQ(GetPropA(shadow, "Zizuv.WndShadow.Color"), reinterpret_cast<HANDLE>(RGB(255, 0, 0)));
  EXPECT_EQ(GetPropA(w, "Zizuv.WndShadow.Proc"), reinterpret_cast<HANDLE>(original));
  expectRect(windowRect(shadow), grown(windowRect(w), 10));
  // Exactly one shadow window of ours belongs to this thread's windows.
  int shadows = 0;
  EnumThreadWindows(GetCurrentThreadId(), countShadows, reinterpret_cast<LPARAM>(&shadows));
  EXPECT_EQ(shadows, 1);

  struct Case {
    const char* name;
    int size;
  } removals[] = {{"size 0", 0}, {"negative size", -4}};
  for (const Case& c : removals) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(effects::setWindowShadow(w, 0, 5));
    shadow = shadowOf(w);
    EXPECT_FALSE(effects::setWindowShadow(w, 0, c.size));
    EXPECT_FALSE(IsWindow(shadow));
    EXPECT_EQ(shadowOf(w), nullptr);
    EXPECT_EQ(GetPropA(w, "Zizuv.WndShadow.Proc"), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);
  }
  // Moving an unshadowed window afterwards is harmless.
  MoveWindow(w, 10, 10, 100, 100, TRUE);
  EXPECT_FALSE(effects::setWindowShadow(nullptr));
  EXPECT_FALSE(effects::setWindowShadow(reinterpret_cast<HWND>(0x7FFF0)));
}

TEST_F(WindowShadowTest, ClicksOnTheShadowReachTheWindowBeneath) {
  rt::OwnedWindow below = effects::test::makePatternPopup(100, 100, 400, 300);
  rt::OwnedWindow window = effects::test::makePatternPopup(200, 200, 100, 60);
  ASSERT_TRUE(effects::setWindowShadow(window.get(), 0, 10));
  effects::test::pumpMessages();
  HWND shadow = shadowOf(window.get());
  ASSERT_TRUE(IsWindowVisible(shadow));
  POINT onShadow{195, 230};  // 5 pixels left of the window, inside its shadow
  EXPECT_EQ(WindowFromPoint(onShadow), below.get());
}

}  // namespace
