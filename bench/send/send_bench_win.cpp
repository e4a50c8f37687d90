// send_bench MSGBOARD [SENDS] [--paced] [--move] [--counts] [--settle MS]:
// starts msgboard.exe (whose folder holds a Guest.ini for a reachable mail
// server and no interval), reads its working set once its window has settled
// (MS after it shows, 1000 unless given), then sends
// SENDS times: fills the three inputs, presses the send button and times the
// press to the result prompt, which it closes. Prints each send, the idle
// working set, the working set right after the first send (the mail stack
// loaded), the peak working set over the sends and the times. Exit code 1
// when a send failed.
//   --paced   each send waits for a line on standard input (none: the sends
//             end), so that a peer can run between sends
//   --move    the window is moved to another place between sends
//   --settle  how long after the window shows the first send is pressed: what
//             a guest takes to read the window and type a message, when the
//             first send of a fresh process is timed
//   --counts  after each send, msgboard's kernel handles (the system handle
//             table, which Wine fills where GetProcessHandleCount reads 0),
//             threads, and GDI and USER objects (0 under Wine, which does
//             not count them)
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// NtQuerySystemInformation's SystemHandleInformation (class 16): every
// kernel handle of the system with the process that holds it.
struct HandleEntry {
  ULONG ownerPid;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The process's kernel handles; -1 when the table cannot be read.
long kernelHandles(DWORD pid) {
  static const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return -1;
    break;
  }
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  long count = 0;
  for (ULONG i = 0; i < table->count; ++i)
    if (table->entries[i].ownerPid == pid) ++count;
  return count;
}

// The process's threads (Toolhelp); -1 when not found.
long threadCount(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  long threads = -1;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == pid) {
      threads = static_cast<long>(entry.cntThreads);
      break;
    }
  CloseHandle(snapshot);
  return threads;
}

// The window's next place: a walk over the screen, away from the last place.
void moveWindow(HWND window, int step) {
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int spanX = std::max(1, GetSystemMetrics(SM_CXSCREEN) - w - 20);
  const int spanY = std::max(1, GetSystemMetrics(SM_CYSCREEN) - h - 20);
  SetWindowPos(window, nullptr, 10 + (step * 173) % spanX, 10 + (step * 97) % spanY, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Through the UTF-16 call, as a guest's typing arrives in msgboard's windows.
void setText(HWND window, rt::UnitId id, const wchar_t* text) {
  DWORD_PTR result;
  SendMessageTimeoutW(GetDlgItem(window, static_cast<int>(id)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 5000, &result);
}

}  // namespace

int main(int argc, char** argv) {
  int sends = 7;
  bool paced = false, move = false, counts = false;
  DWORD settleMs = 1000;
  std::string program;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--settle" && i + 1 < argc) settleMs = static_cast<DWORD>(std::atoi(argv[++i]));
    else if (a == "--paced") paced = true;
    else if (a == "--move") move = true;
    else if (a == "--counts") counts = true;
    else if (program.empty()) program = a;
    else sends = std::atoi(a.c_str());
  }
  if (program.empty() || sends < 1) {
    std::fprintf(stderr, "usage: send_bench MSGBOARD [SENDS] [--paced] [--move] [--counts] [--settle MS]\n");
    return 2;
  }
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
    Sleep(settleMs);  // settled, as a guest finds it
    const SIZE_T idle = workingSet(pi.hProcess, false);
    SIZE_T afterFirst = 0;
    HWND button = GetDlgItem(window, static_cast<int>(guest::kSendButton));
    std::vector<double> times;
    for (int i = 0; i < sends && !failed; ++i) {
      if (paced) {
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) break;
      }
      setText(window, guest::kNameEdit, L"Li Lei");
      setText(window, guest::kContactEdit, L"13800138000");
      setText(window, guest::kMessageEdit, L"二楼 12 号机的耳机没有声音，麻烦看一下。");
      const double start = nowMs();
      PostMessageA(button, BM_CLICK, 0, 0);
      HWND prompt = waitForWindow(pi.dwProcessId, "#32770", 60000);
      const double end = nowMs();
      wchar_t wideTitle[64] = {};
      if (prompt) GetWindowTextW(prompt, wideTitle, 64);
      char title[256] = {};
      WideCharToMultiByte(CP_UTF8, 0, wideTitle, -1, title, sizeof title, nullptr, nullptr);
      if (!prompt || std::wstring(wideTitle) != L"发送成功") {
        std::fprintf(stderr, "send_bench: send %d ended without the success prompt (%s)\n", i + 1,
                     prompt ? title : "no prompt");
        failed = 1;
        break;
      }
      times.push_back(end - start);
      // The worker that shows the prompt is one of them.
      const long threadsAtPrompt = counts ? threadCount(pi.dwProcessId) : 0;
      PostMessageA(prompt, WM_COMMAND, IDOK, 0);
      // The send is over when the button is back.
      if (!waitUntil([](HWND b) { return IsWindowEnabled(b) != 0; }, button, 30000)) {
        std::fprintf(stderr, "send_bench: the send button stayed disabled\n");
        failed = 1;
      }
      Sleep(200);
      const SIZE_T now = workingSet(pi.hProcess, false);
      if (i == 0) afterFirst = now;
      std::printf("send %d: %.1f ms, working set %.1f MiB, peak so far %.1f MiB", i + 1, end - start,
                  now / 1048576.0, workingSet(pi.hProcess, true) / 1048576.0);
      if (counts) {
        RECT place{};
        GetWindowRect(window, &place);
        std::printf(", working set %lu bytes, %ld kernel handles, %ld threads (%ld at the prompt), window at %ld,%ld"
                    ", %lu GDI and %lu USER objects",
                    static_cast<unsigned long>(now), kernelHandles(pi.dwProcessId), threadCount(pi.dwProcessId),
                    threadsAtPrompt, place.left, place.top, GetGuiResources(pi.hProcess, GR_GDIOBJECTS),
                    GetGuiResources(pi.hProcess, GR_USEROBJECTS));
      }
      std::printf("\n");
      std::fflush(stdout);
      if (move) moveWindow(window, i + 1);
    }
    const SIZE_T peak = workingSet(pi.hProcess, true);
    if (!times.empty()) {
      const double first = times.front();
      std::sort(times.begin(), times.end());
      std::printf("send, press to result prompt: median %.1f ms of %zu sends (first %.1f ms)\n",
                  times[times.size() / 2], times.size(), first);
    }
    std::printf("screen %d x %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    std::printf("working set: idle %.1f MiB, after the first send %.1f MiB, peak over the sends %.1f MiB\n",
                idle / 1048576.0, afterFirst / 1048576.0, peak / 1048576.0);
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return failed;
}
