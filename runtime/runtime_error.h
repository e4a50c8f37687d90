// Runtime errors and the ways a program ends.
//
// A runtime error is never returned: it goes to the installed handler (the
// fault reporter), or to the runtime's own box when there is none, when the
// handler returns 0 or when the error is raised while the handler runs; then
// the exit routines run and the process ends with exit code -1.
#pragma once
#include "runtime/text.h"

namespace rt {

// Codes with a fixed message.
enum RuntimeErrorCode : int {
  kErrorGeneral = 0,          // the message is given with the error
  kErrorIndexTooLarge = 1,    // "数组成员引用下标超出定义范围"
  kErrorIndexBelowOne = 4,    // "数组成员引用下标必须大于等于1"
  kErrorStackUnbalanced = 6,  // "调用DLL命令后发现堆栈错误"
};

// Returns non-zero when the error has been reported.
using RuntimeErrorHandler = int (*)(int code, const Text& note);
void installErrorHandler(RuntimeErrorHandler handler);

// The message of a code with a fixed message ("" for others).
Text runtimeErrorMessage(int code);

// Note = message, "\r\n", "%d, %d" of the two positions, the window and unit
// names when given, "\r\n". Reports and ends the process with exit code -1.
[[noreturn]] void raiseRuntimeError(int code, const Text& message, const Text& windowName = "",
                                    const Text& unitName = "", int position1 = 0, int position2 = 0);
// Convenience forms for the errors that carry their own message with code 0.
[[noreturn]] void raiseOutOfMemory(std::size_t bytes);                                      // "分配 %d 字节内存失败!"
[[noreturn]] void raiseMissingExternal(const char* library, const char* function);          // "无法找到指定DLL库文件“%s”中的输出命令“%s”"

// Exit routines run once, in the order registered, however the program ends.
void registerExitRoutine(void (*routine)());
void runExitRoutines();
// Runs the exit routines and ends the process with the code.
[[noreturn]] void endProgram(int exitCode);

// True on the thread that is reporting a runtime error.
bool isReportingThread();

// Routes crashes (access violation, stack overflow, std::terminate) on any
// thread to the same report path as runtime errors.
void routeCrashesToHandler();

}  // namespace rt
