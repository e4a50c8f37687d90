// startup_bench PROGRAM_A PROGRAM_B [RUNS]: starts each program in turn (A B A
// B ...), measures the time from CreateProcess to its first visible top-level
// window of at least 100 x 100 pixels, ends it, and prints the medians, the
// median of the pairwise ratios A/B and the peak working set of each.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search {
  DWORD pid;
  bool found;
};

BOOL CALLBACK findVisible(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != s->pid || !IsWindowVisible(w)) return TRUE;
  RECT r;
  GetWindowRect(w, &r);
  if (r.right - r.left < 100 || r.bottom - r.top < 100) return TRUE;
  s->found = true;
  return FALSE;
}

// Milliseconds to the first visible window; -1 when none came within 30 s.
double timeToWindow(const std::string& program, SIZE_T* peakBytes) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string commandLine = "\"" + program + "\"";
  std::string folder = program.substr(0, program.find_last_of('\\'));
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
    return -1;
  Search s{pi.dwProcessId, false};
  double ms = -1;
  for (;;) {
    EnumWindows(findVisible, reinterpret_cast<LPARAM>(&s));
    QueryPerformanceCounter(&t1);
    ms = (t1.QuadPart - t0.QuadPart) * 1000.0 / f.QuadPart;
    if (s.found) break;
    if (ms > 30000 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      ms = -1;
      break;
    }
    // A gentle poll: spinning here would take a core, and Wine's server with
    // it, from the program being measured, more so the more it asks of them.
    Sleep(1);
  }
  Sleep(200);  // let it settle before reading its memory
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters)) *peakBytes = counters.PeakWorkingSetSize;
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM_A PROGRAM_B [RUNS]\n");
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 11;
  std::vector<double> a, b, ratio;
  SIZE_T peakA = 0, peakB = 0;
  timeToWindow(argv[1], &peakA);  // warm-up of both
  timeToWindow(argv[2], &peakB);
  for (int i = 0; i < runs; ++i) {
    double ta = timeToWindow(argv[1], &peakA);
    double tb = timeToWindow(argv[2], &peakB);
    if (ta < 0 || tb < 0) {
      std::fprintf(stderr, "startup_bench: a program showed no window\n");
      return 1;
    }
    a.push_back(ta);
    b.push_back(tb);
    ratio.push_back(ta / tb);
  }
  std::printf("start to window: A %.1f ms, B %.1f ms (medians of %d), ratio A/B %.2f\n", median(a), median(b), runs,
              median(ratio));
  std::printf("peak working set: A %.1f MiB, B %.1f MiB\n", peakA / 1048576.0, peakB / 1048576.0);
  return 0;
}
