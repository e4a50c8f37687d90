// The note for a wait without a window of its own, and the wait that keeps it
// painted.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "runtime/clock.h"
#include "runtime/handle.h"
#include "runtime/screen_note.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

TEST(ScreenNote, ShowsItsTextOnTopInTheMiddleWithoutTakingTheFocus) {
  HWND before = GetForegroundWindow();
  HWND shown = nullptr;
  {
    const rt::ScreenNote note("正在完成上一条留言的发送…");
    shown = note.handle();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_EQ(qptest::windowText(shown), "正在完成上一条留言的发送…");
    EXPECT_TRUE(GetWindowLongPtrA(shown, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT r;
    GetWindowRect(shown, &r);
    EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    EXPECT_EQ(GetForegroundWindow(), before);
  }
  EXPECT_FALSE(IsWindow(shown));  // gone with the value
}

TEST(ScreenNote, TheWaitEndsWhenTheObjectIsSignalledOrAbandonedOrTheTimeIsUp) {
  // Signalled by another thread while the wait handles this thread's messages.
  const rt::KernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);  // a message to handle meanwhile
  std::thread signaller([&] {
    Sleep(300);
    SetEvent(event.get());
  });
  long long start = rt::steadyMilliseconds();
  EXPECT_TRUE(rt::waitHandlingMessages(event.get(), 20000));
  EXPECT_LT(rt::steadyMilliseconds() - start, 20000);
  signaller.join();
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));  // it was handled

  // A mutex whose owner ended without letting go: abandoned, and owned now.
  const rt::KernelHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  ASSERT_TRUE(mutex);
  std::thread owner([&] { WaitForSingleObject(mutex.get(), INFINITE); });
  owner.join();
  EXPECT_TRUE(rt::waitHandlingMessages(mutex.get(), 5000));
  ReleaseMutex(mutex.get());

  // Nothing happens: false once the time is up.
  const rt::KernelHandle never(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  start = rt::steadyMilliseconds();
  EXPECT_FALSE(rt::waitHandlingMessages(never.get(), 400));
  EXPECT_GE(rt::steadyMilliseconds() - start, 350);
}
