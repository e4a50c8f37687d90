#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runtime/runtime_error.h"

namespace rt {

void showOwnErrorBox(int code, const Text& message, const Text& note) {
  std::fprintf(stderr, "runtime error %d: %s\n%s", code, message.c_str(), note.c_str());
}

void exitProcessNow(int exitCode) { std::_Exit(exitCode & 0xFF); }

void waitForever() {
  for (;;) pause();
}

void routeCrashesToHandler() {
  std::set_terminate([] { raiseRuntimeError(kErrorGeneral, "程序异常终止"); });
}

}  // namespace rt
