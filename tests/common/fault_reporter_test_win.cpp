// The report box of a program that fails, read through Win32.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/fault_reporter.h"
#include "common/system_info.h"
#include "runtime/handle.h"
#include "tests/common/message_box_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

// The OS line as the running system reports its version, independently of
// the process environment block.
std::string expectedOsLine() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto getVersion = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!getVersion || getVersion(&v) != 0) return "RtlGetVersion failed";
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const int number = common::osNumberOfVersion(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
  return "OS: " + common::osNameOfNumber(number) + " , " + std::to_string(number) + " , " + (wow64 ? "X64" : "X86");
}

struct ChildRun {
  bool boxSeen = false;
  common::test::MessageBoxView view;
  DWORD exitCode = 0;
};

ChildRun runChild(const std::string& exe, const std::string& mode) {
  ChildRun run;
  std::wstring commandLine = qptest::wideOf("\"" + exe + "\" " + mode);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(qptest::wideOf(exe).c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    ADD_FAILURE() << "cannot start " << exe << ": " << GetLastError();
    return run;
  }
  rt::KernelHandle process(info.hProcess), thread(info.hThread);
  if (HWND box = common::test::waitForMessageBox(info.dwProcessId, 0, 30000)) {
    run.boxSeen = true;
    run.view = common::test::readMessageBox(box);
    common::test::pressButton(box, IDOK);
  }
  if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    ADD_FAILURE() << "the child did not end";
  }
  GetExitCodeProcess(process.get(), &run.exitCode);
  return run;
}

std::string reportOf(const std::string& noteLines, const std::string& path) {
  return noteLines + "\r\nPath:  " + path + "\r\n" + expectedOsLine() +
         "\r\n\r\n技术支持:   https://quillpost.example/support";
}

const std::string kChild = "fault_child.exe";

}  // namespace

TEST(FaultReporter, RuntimeErrorsEndInTheReportBoxAndExitCodeMinusOne) {
  const std::string exe = qptest::binDir() + "\\" + kChild;
  const struct {
    const char* mode;
    std::string lines;
  } table[] = {
      {"index", "ErrorCode:  1\r\nErrorNote:  数组成员引用下标超出定义范围\r\n3, 4\r\n"},
      {"hint", "ErrorCode:  0\r\nErrorNote:  ErrorPos :  A ErrorPos :  B\r\n0, 0\r\n"},
      {"memory", "ErrorCode:  0\r\nErrorNote:  分配 1024 字节内存失败!\r\n0, 0\r\n"},
      {"worker", "ErrorCode:  4\r\nErrorNote:  数组成员引用下标必须大于等于1\r\n7, 8\r\n"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.mode);
    ChildRun run = runChild(exe, row.mode);
    ASSERT_TRUE(run.boxSeen);
    EXPECT_EQ(run.view.title, common::kFaultReportTitle);
    EXPECT_EQ(run.view.text, reportOf(row.lines, exe));
    EXPECT_EQ(run.view.buttons, 1);
    EXPECT_NE(run.view.icon, nullptr);  // icon handles are per process under Wine
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(-1));
  }
}

TEST(FaultReporter, CrashEndsInTheReportBox) {
  const std::string exe = qptest::binDir() + "\\" + kChild;
  ChildRun run = runChild(exe, "crash");
  ASSERT_TRUE(run.boxSeen);
  EXPECT_EQ(run.view.title, common::kFaultReportTitle);
  const std::string head = "ErrorCode:  0\r\nErrorNote:  程序发生异常 0xC0000005，地址 0x";
  EXPECT_EQ(run.view.text.substr(0, head.size()), head);
  const std::string tail = "\r\n0, 0\r\n" + reportOf("", exe);
  ASSERT_GE(run.view.text.size(), tail.size());
  EXPECT_EQ(run.view.text.substr(run.view.text.size() - tail.size()), tail);
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(-1));
}

// A folder named in any script, on any code page: the program finds itself
// through the UTF-16 calls and the report names it whole.
TEST(FaultReporter, APathInAnyScriptIsPrintedUnchanged) {
  qptest::TempFolder temp;
  const std::string folder = temp.file("网吧 留言 José 張三 王䶮𠮷");
  ASSERT_TRUE(CreateDirectoryW(qptest::wideOf(folder).c_str(), nullptr));
  const std::string exe = folder + "\\" + kChild;
  ASSERT_TRUE(CopyFileW(qptest::wideOf(qptest::binDir() + "\\" + kChild).c_str(), qptest::wideOf(exe).c_str(), FALSE));
  ChildRun run = runChild(exe, "index");
  ASSERT_TRUE(run.boxSeen);
  EXPECT_EQ(run.view.text, reportOf("ErrorCode:  1\r\nErrorNote:  数组成员引用下标超出定义范围\r\n3, 4\r\n", exe));
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(-1));
}
