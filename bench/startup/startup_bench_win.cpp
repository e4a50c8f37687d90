// startup_bench PROGRAM_A PEER [PEER ...] [RUNS]: starts each program in turn
// (A and the first peer, A and the second peer, ..., which of a pair goes
// first alternating from round to round), measures the time from
// CreateProcess to its first visible top-level window of at least 100 x 100
// pixels, ends it, and prints the medians, for each peer the median of the
// ratios of A to it (each A against the peer run beside it) and the peak
// working set of each program.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  Sleep(300);  // the next start does not meet the end of this one
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The value below which a tenth of the runs lie.
double lowTenth(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 10];
}

bool isCount(const char* text) { return *text && std::strspn(text, "0123456789") == std::strlen(text); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> peers(argv + 2, argv + argc);
  int runs = 11;
  if (!peers.empty() && isCount(peers.back().c_str())) {
    runs = std::atoi(peers.back().c_str());
    peers.pop_back();
  }
  if (argc < 3 || peers.empty() || runs < 1) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM_A PEER [PEER ...] [RUNS]\n");
    return 2;
  }
  const std::string program = argv[1];
  std::vector<double> a;
  std::vector<std::vector<double>> b(peers.size()), ratio(peers.size());
  SIZE_T peakA = 0;
  std::vector<SIZE_T> peakB(peers.size());
  for (std::size_t p = 0; p < peers.size(); ++p) {  // warm-up of each
    timeToWindow(program, &peakA);
    timeToWindow(peers[p], &peakB[p]);
  }
  for (int i = 0; i < runs; ++i)
    for (std::size_t p = 0; p < peers.size(); ++p) {
      // The one that goes first alternates: what the one before leaves
      // behind (Wine and the X server finishing with it) falls on both alike.
      double ta, tb;
      if (i % 2 == 0) {
        ta = timeToWindow(program, &peakA);
        tb = timeToWindow(peers[p], &peakB[p]);
      } else {
        tb = timeToWindow(peers[p], &peakB[p]);
        ta = timeToWindow(program, &peakA);
      }
      if (ta < 0 || tb < 0) {
        std::fprintf(stderr, "startup_bench: a program showed no window\n");
        return 1;
      }
      a.push_back(ta);
      b[p].push_back(tb);
      ratio[p].push_back(ta / tb);
    }
  std::printf("start to window: A %.1f ms (median of %zu)\n", median(a), a.size());
  std::fprintf(stderr, "A: fastest %.1f ms, tenth %.1f ms\n", *std::min_element(a.begin(), a.end()), lowTenth(a));
  for (std::size_t p = 0; p < peers.size(); ++p)
    std::fprintf(stderr, "peer %zu: fastest %.1f ms, tenth %.1f ms; ratios of those %.2f %.2f\n", p + 1,
                 *std::min_element(b[p].begin(), b[p].end()), lowTenth(b[p]),
                 *std::min_element(a.begin(), a.end()) / *std::min_element(b[p].begin(), b[p].end()),
                 lowTenth(a) / lowTenth(b[p]));
  for (std::size_t p = 0; p < peers.size(); ++p)
    std::printf("peer %zu %s: %.1f ms (median of %d), ratio A/peer %.2f\n", p + 1,
                peers[p].substr(peers[p].find_last_of('\\') + 1).c_str(), median(b[p]), runs, median(ratio[p]));
  std::printf("peak working set: A %.1f MiB\n", peakA / 1048576.0);
  for (std::size_t p = 0; p < peers.size(); ++p)
    std::printf("peak working set: peer %zu %.1f MiB\n", p + 1, peakB[p] / 1048576.0);
  return 0;
}
