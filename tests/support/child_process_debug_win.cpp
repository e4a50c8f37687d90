// ChildProcess::startUntilCall: a small debugger that stops a program at one
// call. A breakpoint byte (int 3) at the function's first instruction stops
// every call; a call with another argument is let through by putting the
// instruction back, stepping over it and setting the breakpoint again.
#include <cstring>
#include <map>

#include "tests/support/child_process.h"

namespace qptest {
namespace {

constexpr BYTE kBreakpoint = 0xCC;
constexpr DWORD kTrapFlag = 0x100;

bool writeCode(HANDLE process, void* at, BYTE value) {
  DWORD old = 0;
  if (!VirtualProtectEx(process, at, 1, PAGE_EXECUTE_READWRITE, &old)) return false;
  SIZE_T written = 0;
  const bool ok = WriteProcessMemory(process, at, &value, 1, &written) && written == 1;
  VirtualProtectEx(process, at, 1, old, &old);
  FlushInstructionCache(process, at, 1);
  return ok;
}

std::string readText(HANDLE process, DWORD address) {
  std::string text;
  char c = 0;
  SIZE_T read = 0;
  while (text.size() < 1024 &&
         ReadProcessMemory(process, reinterpret_cast<void*>(static_cast<UINT_PTR>(address + text.size())), &c, 1, &read) &&
         read == 1 && c != '\0')
    text += c;
  return text;
}

// A UTF-16 text of the process, as UTF-8.
std::string readWideText(HANDLE process, DWORD address) {
  std::wstring text;
  wchar_t c = 0;
  SIZE_T read = 0;
  while (text.size() < 1024 &&
         ReadProcessMemory(process, reinterpret_cast<void*>(static_cast<UINT_PTR>(address + 2 * text.size())), &c,
                           sizeof c, &read) &&
         read == sizeof c && c != L'\0')
    text += c;
  return utf8Of(text);
}

}  // namespace

bool ChildProcess::startUntilCall(const std::string& program, const std::string& folder, const char* module,
                                  const char* function, int argument, const std::string& text,
                                  const std::function<void()>& atCall, int milliseconds) {
  // System libraries lie at the same address in every process.
  HMODULE library = GetModuleHandleA(module);
  void* target = library ? reinterpret_cast<void*>(GetProcAddress(library, function)) : nullptr;
  if (!target) return false;

  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    return false;
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  threadId_ = info.dwThreadId;
  DebugSetProcessKillOnExit(FALSE);

  std::map<DWORD, HANDLE> threads{{info.dwThreadId, info.hThread}};
  BYTE original = 0;
  bool haveOriginal = false, armed = false, stopped = false, done = false;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  while (!done && GetTickCount64() < end) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 200)) continue;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case CREATE_THREAD_DEBUG_EVENT:
        threads[event.dwThreadId] = event.u.CreateThread.hThread;
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        done = true;
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& e = event.u.Exception.ExceptionRecord;
        HANDLE thread = threads.count(event.dwThreadId) ? threads[event.dwThreadId] : nullptr;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (e.ExceptionCode == EXCEPTION_BREAKPOINT && armed && e.ExceptionAddress == target && thread &&
            GetThreadContext(thread, &context)) {
          // At the function's entry: [esp] the return address, then the arguments.
          DWORD pointer = 0;
          SIZE_T read = 0;
          ReadProcessMemory(process_, reinterpret_cast<void*>(static_cast<UINT_PTR>(context.Esp + 4 * argument)),
                            &pointer, sizeof pointer, &read);
          // A ...W function takes its text in UTF-16.
          const bool wide = function[std::strlen(function) - 1] == 'W';
          const bool wanted = pointer && (wide ? readWideText(process_, pointer) : readText(process_, pointer)) == text;
          writeCode(process_, target, original);
          armed = false;
          context.Eip = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(target));
          if (wanted) {
            atCall();
            stopped = done = true;
          } else {
            context.EFlags |= kTrapFlag;  // one step, then the breakpoint again
          }
          SetThreadContext(thread, &context);
        } else if (e.ExceptionCode == EXCEPTION_SINGLE_STEP && !armed && !stopped) {
          armed = writeCode(process_, target, kBreakpoint);
        } else if (e.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;  // the program's own exceptions are its own
        }
        break;
      }
      default:
        break;
    }
    // The function's library is there once the loader has run (first breakpoint).
    if (!haveOriginal && !stopped) {
      SIZE_T read = 0;
      haveOriginal = ReadProcessMemory(process_, target, &original, 1, &read) && read == 1;
      if (haveOriginal) armed = writeCode(process_, target, kBreakpoint);
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
  DebugActiveProcessStop(id_);
  CloseHandle(info.hThread);
  if (!stopped) kill();
  return stopped;
}

}  // namespace qptest
