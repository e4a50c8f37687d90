#include "runtime/runtime_error.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace rt {

// Platform parts (runtime_error_win.cpp / runtime_error_posix.cpp).
void showOwnErrorBox(int code, const Text& message, const Text& note);
[[noreturn]] void exitProcessNow(int exitCode);
void waitForever();

namespace {

std::atomic<RuntimeErrorHandler> g_handler{nullptr};
std::mutex g_exitMutex;
std::vector<void (*)()>& exitRoutines() {
  static std::vector<void (*)()> routines;
  return routines;
}
std::atomic<bool> g_exitRoutinesRan{false};

// The thread that is reporting an error; others that fail meanwhile wait for the end.
std::atomic<bool> g_reporting{false};
thread_local bool t_reporting = false;

}  // namespace

void installErrorHandler(RuntimeErrorHandler handler) { g_handler.store(handler); }

bool isReportingThread() { return t_reporting; }

Text runtimeErrorMessage(int code) {
  switch (code) {
    case kErrorIndexTooLarge: return "数组成员引用下标超出定义范围";
    case kErrorIndexBelowOne: return "数组成员引用下标必须大于等于1";
    case kErrorStackUnbalanced: return "调用DLL命令后发现堆栈错误";
    default: return Text();
  }
}

void raiseRuntimeError(int code, const Text& message, const Text& windowName, const Text& unitName, int position1,
                       int position2) {
  char positions[48];
  std::snprintf(positions, sizeof positions, "%d, %d", position1, position2);
  Text note = message + "\r\n" + positions;
  if (!windowName.empty()) note += " " + windowName;
  if (!unitName.empty()) note += " " + unitName;
  note += "\r\n";

  if (t_reporting) {
    // Raised while the handler runs: the runtime's own box, not the handler again.
    showOwnErrorBox(code, message, note);
    endProgram(-1);
  }
  bool expected = false;
  if (!g_reporting.compare_exchange_strong(expected, true)) waitForever();
  t_reporting = true;

  RuntimeErrorHandler handler = g_handler.load();
  int reported = handler ? handler(code, note) : 0;
  if (!reported) showOwnErrorBox(code, message, note);
  endProgram(-1);
}

void raiseOutOfMemory(std::size_t bytes) {
  char message[96];
  std::snprintf(message, sizeof message, "分配 %d 字节内存失败!", static_cast<int>(bytes));
  raiseRuntimeError(kErrorGeneral, message);
}

void raiseMissingExternal(const char* library, const char* function) {
  Text message = Text("无法找到指定DLL库文件“") + library + "”中的输出命令“" + function + "”";
  raiseRuntimeError(kErrorGeneral, message);
}

void registerExitRoutine(void (*routine)()) {
  std::lock_guard<std::mutex> lock(g_exitMutex);
  exitRoutines().push_back(routine);
}

void runExitRoutines() {
  std::vector<void (*)()> routines;
  {
    std::lock_guard<std::mutex> lock(g_exitMutex);
    if (g_exitRoutinesRan.exchange(true)) return;
    routines = exitRoutines();
  }
  for (auto routine : routines) routine();
}

void endProgram(int exitCode) {
  runExitRoutines();
  std::fflush(nullptr);
  exitProcessNow(exitCode);
}

}  // namespace rt
