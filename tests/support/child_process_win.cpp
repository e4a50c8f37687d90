#include "tests/support/child_process.h"

namespace qptest {
namespace {

std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

ChildProcess::~ChildProcess() {
  kill();
  if (process_) CloseHandle(process_);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder) {
  std::string commandLine = quoted(program);
  for (const std::string& a : arguments) commandLine += " " + quoted(a);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  threadId_ = info.dwThreadId;
  return true;
}

bool ChildProcess::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<int> ChildProcess::waitForExit(int milliseconds) {
  if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return {};
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return {};
  return static_cast<int>(code);
}

void ChildProcess::kill() {
  if (running()) {
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 5000);
  }
}

bool waitUntil(const std::function<bool()>& predicate, int milliseconds, int pollMilliseconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  for (;;) {
    if (predicate()) return true;
    if (GetTickCount64() >= end) return predicate();
    Sleep(static_cast<DWORD>(pollMilliseconds));
  }
}

std::vector<HWND> topLevelWindows(DWORD processId, const std::string& wantedClass, bool visibleOnly) {
  struct Search {
    DWORD processId;
    const std::string* wantedClass;
    bool visibleOnly;
    std::vector<HWND> found;
  } search{processId, &wantedClass, visibleOnly, {}};
  EnumWindows(
      [](HWND w, LPARAM p) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != s->processId) return TRUE;
        if (s->visibleOnly && !IsWindowVisible(w)) return TRUE;
        if (!s->wantedClass->empty() && className(w) != *s->wantedClass) return TRUE;
        s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND waitForWindow(DWORD processId, const std::string& wantedClass, int milliseconds, bool visibleOnly) {
  HWND found = nullptr;
  waitUntil(
      [&] {
        auto windows = topLevelWindows(processId, wantedClass, visibleOnly);
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
      },
      milliseconds);
  return found;
}

std::wstring wideOf(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string utf8Of(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  return utf8;
}

std::string windowText(HWND window) {
  wchar_t buffer[4096];
  int n = GetWindowTextW(window, buffer, sizeof buffer / sizeof buffer[0]);
  return utf8Of(std::wstring(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void setWindowText(HWND window, const std::string& utf8) {
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wideOf(utf8).c_str()));
}

std::string className(HWND window) {
  char buffer[256];
  int n = GetClassNameA(window, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string dialogItemText(HWND dialog, int itemId) {
  // Asked with a time bound: a dialog whose thread does not answer gives ""
  // (and a failing check) instead of a test that waits for ever.
  HWND item = GetDlgItem(dialog, itemId);
  wchar_t buffer[4096];
  for (int attempt = 0; item && attempt < 10; ++attempt) {
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutW(item, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer),
                            SMTO_NORMAL, 2000, &copied))
      return utf8Of(std::wstring(buffer, static_cast<std::size_t>(copied)));
  }
  return std::string();
}

bool clickDialogButton(HWND dialog, int buttonId) {
  HWND button = GetDlgItem(dialog, buttonId);
  return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

HWND childWithId(HWND parent, LONG_PTR id) {
  struct Search {
    LONG_PTR id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) WINAPI -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (GetWindowLongPtrA(w, GWLP_ID) != s->id) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND focusedWindow(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

RECT placeInParent(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  if (HWND parent = GetParent(window); parent && (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace qptest
