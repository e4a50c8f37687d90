// Runtime errors end a process: through the handler, or the runtime's own box,
// with exit code -1 and the exit routines run once.
#include <gtest/gtest.h>

#include "runtime/files.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWait = 30000;

struct ChildRun {
  std::optional<int> exitCode;
  std::string report;    // lines the child wrote
  std::string boxTitle;  // the runtime's own box, when one came up
  std::string boxText;
};

ChildRun runChild(const std::string& scenario, bool expectBox) {
  qptest::TempFolder dir;
  const std::string report = dir.file("report.txt");
  ChildRun run;
  qptest::ChildProcess child;
  EXPECT_TRUE(child.start(qptest::binDir() + "\\runtime_child.exe", {scenario, report}));
  if (expectBox) {
    HWND box = qptest::waitForWindow(child.id(), "#32770", kWait);
    EXPECT_NE(box, nullptr) << "no box from " << scenario;
    if (box) {
      run.boxTitle = qptest::windowText(box);
      run.boxText = qptest::dialogItemText(box);
      qptest::clickDialogButton(box);
    }
  }
  run.exitCode = child.waitForExit(kWait);
  run.report = rt::textOfBytes(rt::readFile(report));
  return run;
}

const std::string kExitLines = "exit first\nexit second\n";

}  // namespace

TEST(RuntimeErrors, UnboundExternalFunctionEndsWithTheExactMessage) {
  const struct {
    const char* scenario;
    const char* message;
  } cases[] = {
      {"missing-dll", "无法找到指定DLL库文件“qp_no_such_library.dll”中的输出命令“QpMissing”"},
      {"missing-export", "无法找到指定DLL库文件“kernel32.dll”中的输出命令“QpNoSuchExport”"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ChildRun run = runChild(c.scenario, true);
    EXPECT_NE(run.boxText.find(std::string(c.message) + "\r\n"), std::string::npos) << run.boxText;
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.report, kExitLines);
  }
}

TEST(RuntimeErrors, HandlerReceivesCodeAndNoteThenProcessEnds) {
  ChildRun run = runChild("handler", false);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.report, "handler 1 数组成员引用下标超出定义范围\r\n3, 4 窗口 组件\r\n\n" + kExitLines);
}

TEST(RuntimeErrors, WithoutAReportTheRuntimeShowsItsOwnBox) {
  const struct {
    const char* scenario;
    const char* reportHead;
    const char* boxMessage;
  } cases[] = {
      {"handler-declines", "declined 0\n", "分配 1024 字节内存失败!"},
      // An error raised inside the handler is not handed to it again.
      {"error-in-handler", "failing 1\n", "数组成员引用下标必须大于等于1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ChildRun run = runChild(c.scenario, true);
    EXPECT_NE(run.boxText.find(c.boxMessage), std::string::npos) << run.boxText;
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.report, c.reportHead + kExitLines);
  }
}

TEST(RuntimeErrors, ExitRoutinesRunOnceInOrder) {
  ChildRun run = runChild("end-program", false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.report, kExitLines);
}

TEST(WindowErrors, AccessToAnAbsentWindowOrUnitIsARuntimeError) {
  const struct {
    const char* scenario;
    const char* message;
  } cases[] = {
      {"read-unloaded", "读取组件属性时发现指定窗口尚未载入"},
      {"write-unloaded", "修改组件属性时发现指定窗口尚未载入"},
      {"focus-unloaded", "未载入欲访问窗口组件所在的窗口"},
      {"unknown-unit", "指定窗口或窗口组件不存在或尚未载入"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ChildRun run = runChild(c.scenario, false);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.report.rfind(std::string("handler 0 ") + c.message + "\r\n", 0), 0u) << run.report;
    EXPECT_NE(run.report.find(kExitLines), std::string::npos);
  }
}

// A worker that touches the window just after the program's last window was
// closed is not an error: the program is ending as it was asked to.
TEST(WindowErrors, AWorkerReachingTheWindowAfterTheProgramClosedEndsQuietly) {
  ChildRun run = runChild("worker-after-close", false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.report.find("handler"), std::string::npos) << run.report;
  EXPECT_EQ(run.report.find("worker went on"), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("closed\n"), std::string::npos) << run.report;
}
