// fault_child.exe: installs the fault reporter, then fails the way its
// argument names, so that the tests can read the report box.
#include <windows.h>

#include <cstring>

#include "common/fault_reporter.h"
#include "runtime/runtime_error.h"

namespace {

const char* const kHint =
    "运行时错误相关信息值(在IDE中打开对应源程序后执行\"运行->到运行时错误相关位置\"菜单功能查看):";

DWORD WINAPI failOnWorker(void*) {
  rt::raiseRuntimeError(rt::kErrorIndexBelowOne, rt::runtimeErrorMessage(rt::kErrorIndexBelowOne), "", "", 7, 8);
}

}  // namespace

int main(int argc, char** argv) {
  common::installFaultReporter();
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "index") == 0)
    rt::raiseRuntimeError(rt::kErrorIndexTooLarge, rt::runtimeErrorMessage(rt::kErrorIndexTooLarge), "", "", 3, 4);
  if (std::strcmp(mode, "hint") == 0)
    rt::raiseRuntimeError(rt::kErrorGeneral, rt::Text(kHint) + "A " + kHint + "B");
  if (std::strcmp(mode, "memory") == 0) rt::raiseOutOfMemory(1024);
  if (std::strcmp(mode, "worker") == 0) {
    HANDLE worker = CreateThread(nullptr, 0, failOnWorker, nullptr, 0, nullptr);
    if (worker) WaitForSingleObject(worker, INFINITE);
    return 3;
  }
  if (std::strcmp(mode, "crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return 2;
}
