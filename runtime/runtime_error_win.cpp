#include <windows.h>

#include <cstdio>
#include <exception>

#include "runtime/runtime_error.h"
#include "runtime/text_encoding.h"

namespace rt {

void showOwnErrorBox(int code, const Text& message, const Text& note) {
  char head[64];
  std::snprintf(head, sizeof head, "运行时错误 %d\r\n", code);
  Text text = Text(head) + message + "\r\n\r\n" + note;
  MessageBoxW(nullptr, wideText(text).c_str(), L"错误", MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

void exitProcessNow(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

void waitForever() {
  for (;;) Sleep(INFINITE);
}

namespace {

struct CrashReport {
  DWORD code;
  void* address;
};

DWORD WINAPI reportCrash(void* argument) {
  const CrashReport* crash = static_cast<const CrashReport*>(argument);
  char message[160];
  std::snprintf(message, sizeof message, "程序发生异常 0x%08lX，地址 0x%p", crash->code, crash->address);
  raiseRuntimeError(kErrorGeneral, message);
}

LONG WINAPI unhandledException(EXCEPTION_POINTERS* info) {
  // A crash while an error is being reported or the program is ending: a new
  // reporter would only wait for this one, so the process ends here.
  if (isReportingThread()) ExitProcess(static_cast<UINT>(-1));
  // Reported on a fresh thread: the faulting one may have no stack left.
  CrashReport crash{info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress};
  HANDLE t = CreateThread(nullptr, 256 * 1024, reportCrash, &crash, 0, nullptr);
  if (t) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  ExitProcess(static_cast<UINT>(-1));
}

}  // namespace

void routeCrashesToHandler() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(unhandledException);
  std::set_terminate([] { raiseRuntimeError(kErrorGeneral, "程序异常终止"); });
}

}  // namespace rt
