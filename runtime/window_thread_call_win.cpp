// Work that another thread asks a window's thread to do.
//
// The asking thread files its call in a table under a number and sends the
// window the private message kRunOnWindowThread carrying only this process's
// cookie and that number; the window's thread looks the number up and runs
// the call. The call itself never travels in a message: a message that any
// other process posts or sends with made-up values names no waiting call and
// is ignored.
#include <windows.h>
#include <ntsecapi.h>

#include <map>
#include <mutex>

#include "runtime/window_framework.h"
#include "runtime/window_state.h"

namespace rt {
namespace {

using Job = std::function<void(WindowState&)>;

struct WaitingCalls {
  std::mutex lock;
  std::map<LPARAM, const Job*> calls;  // by number; each lives on its asking thread's stack
  LPARAM lastNumber = 0;
  WPARAM cookie = 0;  // random, the same for the whole run

  WaitingCalls() {
    // Another process cannot know it; it only has to differ from what a
    // stranger would send, so a failed draw falls back to a fixed odd value.
    if (!RtlGenRandom(&cookie, sizeof cookie) || cookie == 0) cookie = 0x5A17C3E5;
  }
};

// Never destroyed: a window thread may still answer while the process ends.
WaitingCalls& waitingCalls() {
  static WaitingCalls* calls = new WaitingCalls;
  return *calls;
}

// Files the call and returns its number (never 0, never one in use).
LPARAM fileCall(const Job& job) {
  WaitingCalls& w = waitingCalls();
  std::lock_guard<std::mutex> lock(w.lock);
  do {
    w.lastNumber = static_cast<LPARAM>(static_cast<ULONG_PTR>(w.lastNumber) + 1);
  } while (w.lastNumber == 0 || w.calls.count(w.lastNumber));
  w.calls[w.lastNumber] = &job;
  return w.lastNumber;
}

// Takes the call out of the table; false when it is no longer there (it ran).
bool withdrawCall(LPARAM number) {
  WaitingCalls& w = waitingCalls();
  std::lock_guard<std::mutex> lock(w.lock);
  return w.calls.erase(number) != 0;
}

// The runtime error of an access to a window that is not loaded.
const char* notLoadedMessage(Access access) {
  switch (access) {
    case Access::Read: return "读取组件属性时发现指定窗口尚未载入";
    case Access::Write: return "修改组件属性时发现指定窗口尚未载入";
    case Access::General: break;
  }
  return "未载入欲访问窗口组件所在的窗口";
}

}  // namespace

LRESULT runWaitingCall(WindowState* window, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  const Job* job = nullptr;
  {
    WaitingCalls& w = waitingCalls();
    std::lock_guard<std::mutex> lock(w.lock);
    if (wParam != w.cookie) return 0;
    auto found = w.calls.find(lParam);
    if (found == w.calls.end()) return 0;
    job = found->second;
    w.calls.erase(found);  // runs once
  }
  // The asking thread waits in SendMessageTimeout until this returns, which
  // keeps the call alive.
  (*job)(*window);
  return 1;
}

// A thread other than the windows' that reaches a window after the program's
// last window was closed (a send worker finishing while the guest closes the
// program) has nothing left to show: it waits here for the end of the
// process, which is a moment away, instead of reporting a fault.
[[noreturn]] void waitForTheEnd() {
  for (;;) Sleep(INFINITE);
}

void onWindowThread(UnitId windowId, UnitId unitId, Access access, const Job& job) {
  HWND hwnd = nullptr;
  bool unknownUnit = false;
  bool ending = false;
  Text windowName;
  {
    std::lock_guard<std::mutex> lock(windowRegistryLock());
    ending = lastWindowClosed();
    auto found = loadedWindows().find(windowId);
    if (found != loadedWindows().end()) {
      const WindowState& window = *found->second;
      unknownUnit = unitId != kWindowUnit;
      for (const UnitSpec& unit : window.form->units) unknownUnit = unknownUnit && unit.id != unitId;
      windowName = window.form->name;
      hwnd = window.hwnd;
    }
  }
  // Reported outside the lock: the error handler may touch windows.
  if (unknownUnit) raiseWindowError("指定窗口或窗口组件不存在或尚未载入", windowName);
  const char* notLoaded = notLoadedMessage(access);
  if (!hwnd && ending && !isWindowThread()) waitForTheEnd();
  if (!hwnd) raiseWindowError(notLoaded);
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    WindowState* window = windowStateOf(hwnd);
    if (!window) raiseWindowError(notLoaded);
    job(*window);
    return;
  }
  const LPARAM number = fileCall(job);
  // A sent message, so that this thread goes on serving messages sent to its
  // own windows while it waits.
  DWORD_PTR ran = 0;
  const BOOL answered =
      SendMessageTimeoutW(hwnd, kRunOnWindowThread, waitingCalls().cookie, number, SMTO_NORMAL, INFINITE, &ran);
  // Still filed when the window went away before running it.
  withdrawCall(number);
  if (!answered || !ran) {
    bool closed;
    {
      std::lock_guard<std::mutex> lock(windowRegistryLock());
      closed = lastWindowClosed();
    }
    if (closed) waitForTheEnd();
    raiseWindowError(notLoaded);
  }
}

}  // namespace rt
