#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/timed_message_box.h"
#include "runtime/handle.h"
#include "tests/common/message_box_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs the box on this thread while a second thread finds it, reads it and,
// when pressId is not 0, presses that button.
struct Observed {
  int result = 0;
  long long elapsedMs = 0;    // until the call returned
  long long hiddenAfterMs = 0;  // until the box disappeared from the screen
  bool seen = false;
  common::test::MessageBoxView view;
  HWND owner = nullptr;
  bool ownerEnabledMeanwhile = true;
  bool rescued = false;  // the watcher had to close the box
};

constexpr long long kRescueAfterMs = 15000;

template <typename ShowBox>
Observed observe(ShowBox show, int pressId) {
  Observed o;
  const auto start = Clock::now();
  const DWORD self = GetCurrentThreadId();
  std::thread watcher([&] {
    HWND box = common::test::waitForMessageBox(GetCurrentProcessId(), self, 20000);
    if (!box) return;
    o.seen = true;
    o.view = common::test::readMessageBox(box);
    o.owner = GetWindow(box, GW_OWNER);
    if (o.owner) o.ownerEnabledMeanwhile = IsWindowEnabled(o.owner) != FALSE;
    if (pressId) common::test::pressButton(box, pressId);
    while (IsWindow(box) && IsWindowVisible(box)) {
      if (millisecondsSince(start) > kRescueAfterMs && !o.rescued) {
        // It did not close by itself: close it so that the test ends.
        o.rescued = common::test::pressButton(box, IDOK) || common::test::pressButton(box, IDNO);
      }
      Sleep(10);
    }
    o.hiddenAfterMs = millisecondsSince(start);
  });
  o.result = show();
  o.elapsedMs = millisecondsSince(start);
  watcher.join();
  EXPECT_FALSE(o.rescued) << "the box did not close by itself";
  // Without a window manager Wine takes about 2 s more to return once the box is hidden.
  std::printf("box hidden after %lld ms, call returned after %lld ms\n", o.hiddenAfterMs, o.elapsedMs);
  return o;
}

}  // namespace

TEST(TimedMessageBox, TextAloneShowsTheDefaultsAndClosesItselfAfterFiveSeconds) {
  Observed o = observe([] { return common::timedMessageBox("保存完成"); }, 0);
  ASSERT_TRUE(o.seen);
  EXPECT_EQ(o.result, common::kMessageBoxTimedOut - 1);
  EXPECT_EQ(o.view.title, "提示");
  EXPECT_EQ(o.view.text, "保存完成");
  EXPECT_EQ(o.view.buttons, 1);
  EXPECT_EQ(o.view.icon, LoadIconW(nullptr, IDI_INFORMATION));
  EXPECT_EQ(o.owner, nullptr);
  EXPECT_GE(o.hiddenAfterMs, 4950);
  EXPECT_LT(o.hiddenAfterMs, 5000 + 1500);
  EXPECT_LT(o.elapsedMs, 5000 + 8000);
}

TEST(TimedMessageBox, ReturnsTheResultMinusOneOrTimesOut) {
  const struct {
    const char* what;
    int flags, timeoutMs, pressId, expected;
  } table[] = {
      {"OK pressed", MB_OK, 60000, IDOK, 0},
      {"Cancel pressed", MB_OKCANCEL | MB_ICONWARNING, 60000, IDCANCEL, IDCANCEL - 1},
      {"No pressed", MB_YESNO | MB_ICONQUESTION, 60000, IDNO, IDNO - 1},
      {"Yes/No box times out", MB_YESNO | MB_ICONSTOP, 700, 0, common::kMessageBoxTimedOut - 1},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    Observed o = observe([&] { return common::timedMessageBox("发送失败", row.flags, "发送结果", nullptr, row.timeoutMs); },
                         row.pressId);
    ASSERT_TRUE(o.seen);
    EXPECT_EQ(o.result, row.expected);
    EXPECT_EQ(o.view.title, "发送结果");
    EXPECT_EQ(o.view.text, "发送失败");
    if (!row.pressId) {
      EXPECT_GE(o.hiddenAfterMs, row.timeoutMs - 50);
      EXPECT_LT(o.hiddenAfterMs, row.timeoutMs + 1500);
      EXPECT_LT(o.elapsedMs, row.timeoutMs + 8000);
    }
  }
}

TEST(TimedMessageBox, OwnedBoxDisablesItsOwnerUntilItClosesItself) {
  rt::OwnedWindow owner(CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr));
  ASSERT_TRUE(owner);
  Observed o = observe([&] { return common::timedMessageBox("请稍候", MB_OK, "提示", owner.get(), 600); }, 0);
  ASSERT_TRUE(o.seen);
  EXPECT_EQ(o.result, common::kMessageBoxTimedOut - 1);
  EXPECT_EQ(o.owner, owner.get());
  EXPECT_FALSE(o.ownerEnabledMeanwhile);
  EXPECT_GE(o.hiddenAfterMs, 550);
  EXPECT_LT(o.hiddenAfterMs, 600 + 1500);
  EXPECT_TRUE(IsWindowEnabled(owner.get()));
}

namespace {

int g_innerResult = 0;
long long g_innerElapsed = 0;
bool g_innerRan = false;

void CALLBACK openInnerBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const auto start = Clock::now();
  g_innerResult = common::timedMessageBox("内层", MB_OK, "提示", nullptr, 500);
  g_innerElapsed = millisecondsSince(start);
  g_innerRan = true;
}

}  // namespace

TEST(TimedMessageBox, BoxOpenedInsideAnotherClosesOnItsOwnTime) {
  // The inner box is opened from a timer that fires inside the outer box's message loop.
  g_innerRan = false;
  ASSERT_NE(SetTimer(nullptr, 0, 200, openInnerBox), 0u);
  const auto start = Clock::now();
  const int outer = common::timedMessageBox("外层", MB_OK, "提示", nullptr, 5000);
  const long long outerElapsed = millisecondsSince(start);
  ASSERT_TRUE(g_innerRan);
  EXPECT_EQ(g_innerResult, common::kMessageBoxTimedOut - 1);
  EXPECT_LT(g_innerElapsed, 4500);
  EXPECT_EQ(outer, common::kMessageBoxTimedOut - 1);
  EXPECT_GE(outerElapsed, 4950);
}
