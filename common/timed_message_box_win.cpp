// The box is a plain MessageBoxW. A CBT hook on this thread spots the dialog
// window the call creates and starts a timer on it; when the timer fires the
// dialog is ended with kMessageBoxTimedOut. User32's MessageBoxTimeout is not
// used: it is undocumented, and some implementations ignore its time-out.
#include "common/timed_message_box.h"

#include <cwchar>

#include "runtime/handle.h"
#include "runtime/text_encoding.h"

namespace common {
namespace {

constexpr UINT_PTR kTimeoutTimer = 0x51500001;

struct PendingBox {
  UINT timeoutMs;
  HWND box;
};

// The innermost timed box being opened on this thread (boxes may nest: a
// handler running inside one box's message loop may open another).
thread_local PendingBox* t_pending = nullptr;

void CALLBACK onTimeout(HWND box, UINT, UINT_PTR timer, DWORD) {
  KillTimer(box, timer);
  EndDialog(box, kMessageBoxTimedOut);
}

LRESULT CALLBACK watchCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_pending && !t_pending->box) {
    HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    // "#32770" is the documented class of dialog boxes, message boxes included.
    if (GetClassNameW(window, className, sizeof className / sizeof className[0]) > 0 &&
        std::wcscmp(className, L"#32770") == 0) {
      t_pending->box = window;
      SetTimer(window, kTimeoutTimer, t_pending->timeoutMs, onTimeout);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int timedMessageBox(const rt::Text& text, int flags, const rt::Text& title, HWND owner, int timeoutMs) {
  PendingBox pending{static_cast<UINT>(timeoutMs), nullptr};
  PendingBox* const outer = t_pending;
  t_pending = &pending;
  int result = 0;
  {
    rt::WindowsHook hook(SetWindowsHookExW(WH_CBT, watchCreation, nullptr, GetCurrentThreadId()));
    if (hook)
      result = MessageBoxW(owner, rt::wideText(text).c_str(), rt::wideText(title).c_str(), static_cast<UINT>(flags));
  }
  t_pending = outer;
  return result - 1;
}

}  // namespace common
