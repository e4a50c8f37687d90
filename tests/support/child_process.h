// Child processes, their windows and dialogs, for tests that drive programs
// from outside. Every wait has a time bound.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qptest {

// A started program; ended (TerminateProcess) when this value goes while it still runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts the program with the arguments (quoted as needed) in folder
  // (empty: the current folder). False when it could not be started.
  bool start(const std::string& program, const std::vector<std::string>& arguments = {},
             const std::string& folder = "");
  // Starts the program as this process's debuggee and lets it run until it
  // calls the exported function module!function (32-bit, stdcall) with the
  // text `text` as argument number `argument` (from 1): a narrow text, or
  // for a ...W function a UTF-16 one (text given as UTF-8). atCall then
  // runs while the program stands just before that call; afterwards the call
  // goes ahead and the program runs on, no longer debugged. Other calls of the
  // function pass. False when the program could not be started or did not
  // make that call within the time (it is ended then).
  bool startUntilCall(const std::string& program, const std::string& folder, const char* module, const char* function,
                      int argument, const std::string& text, const std::function<void()>& atCall, int milliseconds);
  DWORD id() const { return id_; }
  DWORD mainThreadId() const { return threadId_; }
  bool running() const;
  // The exit code once the process has ended within the time; nothing otherwise.
  std::optional<int> waitForExit(int milliseconds);
  void kill();

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  DWORD threadId_ = 0;
};

// Polls until the predicate holds or the time is up; the predicate's last result.
bool waitUntil(const std::function<bool()>& predicate, int milliseconds, int pollMilliseconds = 50);

// Top-level windows of a process, of one class (empty: any class).
std::vector<HWND> topLevelWindows(DWORD processId, const std::string& className = "", bool visibleOnly = true);
// The first such window to appear within the time; nullptr when none did.
HWND waitForWindow(DWORD processId, const std::string& className, int milliseconds, bool visibleOnly = true);

// Texts are UTF-8 here and go to and come from windows through the UTF-16
// calls (GetWindowTextW, WM_GETTEXT and WM_SETTEXT as W messages), whatever
// the system's code page.
std::wstring wideOf(const std::string& utf8);
std::string utf8Of(const std::wstring& wide);
std::string windowText(HWND window);
std::string className(HWND window);
// Text of a dialog item; a message box keeps its text in item 0xFFFF.
std::string dialogItemText(HWND dialog, int itemId = 0xFFFF);
// Sets a control's text with WM_SETTEXT (another process's too).
void setWindowText(HWND window, const std::string& utf8);
// Presses a dialog button as a click would (posted; returns at once).
bool clickDialogButton(HWND dialog, int buttonId = IDOK);

// The child window of a top-level window with the control identifier.
HWND childWithId(HWND parent, LONG_PTR id);
// The window that holds the keyboard focus in the thread that owns window.
HWND focusedWindow(HWND window);
// A window's rectangle in its parent's client area (on the screen for a top-level window).
RECT placeInParent(HWND window);

}  // namespace qptest
