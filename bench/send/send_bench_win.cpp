// send_bench MSGBOARD [SENDS]: starts msgboard.exe (whose folder holds a
// Guest.ini for a reachable mail server, with screenshots on and no interval),
// reads its working set once its window has settled, then sends SENDS times:
// fills the three inputs, presses the send button and times the press to the
// result prompt, which it closes. Prints the idle working set, the peak
// working set over the sends and the times. Exit code 1 when a send failed.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "guest/main_window_units.h"

namespace {

using bench::nowMs;

struct Search {
  DWORD pid;
  const char* className;
  HWND found;
};

BOOL CALLBACK findWindow(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  if (pid != s->pid || !IsWindowVisible(w) || std::string(name) != s->className) return TRUE;
  s->found = w;
  return FALSE;
}

// The process's first visible top-level window of the class; nullptr after the time-out.
HWND waitForWindow(DWORD pid, const char* className, double timeoutMs) {
  const double end = nowMs() + timeoutMs;
  do {
    Search s{pid, className, nullptr};
    EnumWindows(findWindow, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    Sleep(1);  // gently: the program being timed needs the processor and Wine's server
  } while (nowMs() < end);
  return nullptr;
}

bool waitUntil(bool (*done)(HWND), HWND w, double timeoutMs) {
  const double end = nowMs() + timeoutMs;
  while (!done(w)) {
    if (nowMs() > end) return false;
    Sleep(5);
  }
  return true;
}

SIZE_T workingSet(HANDLE process, bool peak) {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(process, &c, sizeof c)) return 0;
  return peak ? c.PeakWorkingSetSize : c.WorkingSetSize;
}

void setText(HWND window, rt::UnitId id, const char* text) {
  DWORD_PTR result;
  SendMessageTimeoutA(GetDlgItem(window, static_cast<int>(id)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &result);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: send_bench MSGBOARD [SENDS]\n");
    return 2;
  }
  const int sends = argc > 2 ? std::atoi(argv[2]) : 7;
  std::string program = argv[1];
  std::string commandLine = "\"" + program + "\"";
  const std::string folder = program.substr(0, program.find_last_of('\\'));
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    std::fprintf(stderr, "send_bench: cannot start %s\n", program.c_str());
    return 2;
  }
  int failed = 0;
  HWND window = waitForWindow(pi.dwProcessId, "QuillpostWindow", 30000);
  if (!window) {
    std::fprintf(stderr, "send_bench: msgboard showed no window\n");
    failed = 1;
  } else {
    Sleep(1000);  // settled, as a guest finds it
    const SIZE_T idle = workingSet(pi.hProcess, false);
    HWND button = GetDlgItem(window, static_cast<int>(guest::kSendButton));
    std::vector<double> times;
    for (int i = 0; i < sends && !failed; ++i) {
      setText(window, guest::kNameEdit, "Li Lei");
      setText(window, guest::kContactEdit, "13800138000");
      setText(window, guest::kMessageEdit, "二楼 12 号机的耳机没有声音，麻烦看一下。");
      const double start = nowMs();
      PostMessageA(button, BM_CLICK, 0, 0);
      HWND prompt = waitForWindow(pi.dwProcessId, "#32770", 60000);
      const double end = nowMs();
      char title[64] = {};
      if (prompt) GetWindowTextA(prompt, title, sizeof title);
      if (!prompt || std::string(title) != "发送成功") {
        std::fprintf(stderr, "send_bench: send %d ended without the success prompt (%s)\n", i + 1,
                     prompt ? title : "no prompt");
        failed = 1;
        break;
      }
      times.push_back(end - start);
      std::printf("send %d: %.1f ms, working set %.1f MiB, peak so far %.1f MiB\n", i + 1, end - start,
                  workingSet(pi.hProcess, false) / 1048576.0, workingSet(pi.hProcess, true) / 1048576.0);
      PostMessageA(prompt, WM_COMMAND, IDOK, 0);
      // The send is over when the button is back.
      if (!waitUntil([](HWND b) { return IsWindowEnabled(b) != 0; }, button, 30000)) {
        std::fprintf(stderr, "send_bench: the send button stayed disabled\n");
        failed = 1;
      }
      Sleep(200);
    }
    const SIZE_T peak = workingSet(pi.hProcess, true);
    if (!times.empty()) {
      const double first = times.front();
      std::sort(times.begin(), times.end());
      std::printf("send, press to result prompt: median %.1f ms of %zu sends (first %.1f ms)\n",
                  times[times.size() / 2], times.size(), first);
    }
    std::printf("screen %d x %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::printf("working set: idle %.1f MiB, peak over the sends %.1f MiB, ratio %.2f\n", idle / 1048576.0,
                peak / 1048576.0, idle ? static_cast<double>(peak) / static_cast<double>(idle) : 0.0);
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return failed;
}
