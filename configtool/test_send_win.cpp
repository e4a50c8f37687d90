#include "configtool/test_send.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "common/format_date_time.h"
#include "common/system_info.h"
#include "configtool/settings_window.h"
#include "configtool/test_send_report.h"
#include "runtime/clipboard.h"
#include "runtime/deadline.h"
#include "runtime/handle.h"
#include "runtime/message_box.h"
#include "runtime/secret_wipe.h"
#include "runtime/thread_start.h"
#include "runtime/window_framework.h"
#include "sendlog/send_log.h"
#include "sendlog/send_log_record.h"
#include "settings/check_report.h"
#include "settings/settings_check.h"

namespace configtool {

const char* const kReportTitle = "测试发送 - Quillpost 设置";

namespace {

namespace prop = rt::prop;

std::atomic<bool> g_running{false};
std::atomic<bool> g_connecting{false};
std::mutex g_lock;
bool g_hideAsked = false;

void showReport(const rt::Text& report) { rt::writeProperty(kReportWindow, kReportEdit, prop::kEditContent, report); }

struct TestJob {
  rt::Text folder;
  rt::Text server;
  int port = 0;
  WindowSnapshot window;  // the values the check runs on
};

// The progress line while the check connects and sends: the seconds so far
// of the send's minute.
void progressTicker(void* argument) {
  TestJob* job = static_cast<TestJob*>(argument);
  const rt::Clock::time_point start = rt::Clock::now();
  while (g_connecting) {
    const long long seconds = rt::millisecondsSince(start) / 1000;
    reportStatus("测试发送：正在连接 " + job->server + " 端口 " + std::to_string(job->port) + "，登录并发送测试邮件……已用 " +
                 std::to_string(seconds) + " 秒（最多 60 秒）");
    for (int i = 0; i < 10 && g_connecting; ++i) Sleep(100);
  }
  delete job;
}

void testWorker(void* argument) {
  TestJob* job = static_cast<TestJob*>(argument);
  settings::CheckHeading heading;
  heading.command = "qpconfig.exe 测试发送";
  heading.time = common::formatDateTime();
  heading.seat = common::machineName();
  heading.folder = job->folder;
  heading.exitCode = false;
  const bool unsaved = job->window.unsaved;

  // The values in the window, saved or not; the report's Guest.ini step says which.
  settings::SettingsCheck check(heading.folder, true, heading.seat, heading.time);
  check.useWindowValues(job->window.values, job->window.unsaved, job->window.sealedPassword);
  rt::wipeBytes(job->window.sealedPassword);
  showReport(testSendReport(heading, check.steps(), false, unsaved));
  check.checkFiles();
  showReport(testSendReport(heading, check.steps(), false, unsaved));
  g_connecting = true;
  HANDLE started = nullptr;
  auto* ticking = new TestJob{job->folder, check.settings().smtpServer, check.settings().smtpPort, WindowSnapshot()};
  if (!rt::startThread(progressTicker, ticking, &started)) delete ticking;
  const rt::KernelHandle ticker(started);
  check.checkServer();
  g_connecting = false;
  // The ticker's last line is replaced by the result below.
  if (ticker) WaitForSingleObject(ticker.get(), 5000);
  showReport(testSendReport(heading, check.steps(), true, unsaved));
  const bool passed = check.passed();
  rt::writeProperty(kReportWindow, rt::kWindowUnit, prop::kWindowTitle,
                    rt::Text(kReportTitle) + (passed ? " - 全部通过" : " - 有问题"));
  // The report goes to the log as /check's does: less the password's length.
  sendlog::appendToSendLog(
      sendlog::formatCheckRecord(heading.time, heading.seat, settings::checkReportText(heading, check.stepsForLog(), true)));
  const rt::Text which = job->window.unsaved ? "（用的是窗口里还没有保存的设置：点“保存”后客人的留言才用它们）" : "";
  reportStatus(passed ? "测试发送：全部通过" + which + "，测试邮件已发出，请到收件邮箱查看。"
                      : "测试发送：有问题" + which + "，见“测试发送”窗口里标着 [未通过] 的项和它的提示。");
  delete job;
  bool hideAsked;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    hideAsked = g_hideAsked;
    g_running = false;
  }
  if (!hideAsked) rt::writeProperty(kReportWindow, rt::kWindowUnit, prop::kVisible, 1);
}

bool onReportClosing() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_running) return true;
  // Closed while the check runs: hidden, it goes on, and is logged at its end.
  g_hideAsked = true;
  rt::writeProperty(kReportWindow, rt::kWindowUnit, prop::kVisible, 0);
  return false;
}

void onCopyClicked() {
  rt::copyTextToClipboard(rt::unitHandle(kReportWindow, rt::kWindowUnit),
                          rt::readTextProperty(kReportWindow, kReportEdit, prop::kEditContent));
}

void onReportCloseClicked() { PostMessageW(rt::unitHandle(kReportWindow, rt::kWindowUnit), WM_CLOSE, 0, 0); }

const rt::WindowForm& reportForm() {
  static const rt::WindowForm form = [] {
    rt::WindowForm f;
    f.id = kReportWindow;
    f.name = "测试发送窗口";
    f.width = 700;
    f.height = 520;
    f.title = kReportTitle;
    f.border = rt::WindowBorder::FixedFrame;
    f.minimizeBox = true;
    f.centreOnLoad = true;
    f.escCloses = true;
    f.scaleToScreen = true;
    f.onClosing = onReportClosing;
    rt::FontSpec font;
    font.height = 13;
    rt::UnitSpec report = rt::makeUnit(rt::UnitKind::EditBox, kReportEdit, "报告", 10, 10, 680, 460);
    report.multiLine = true;
    report.verticalScrollBar = true;
    report.inputMode = rt::EditInputMode::ReadOnly;
    report.sunkenBorder = true;
    report.font = font;
    f.units.push_back(report);
    rt::UnitSpec copy = rt::makeUnit(rt::UnitKind::Button, kReportCopyButton, "复制", 460, 480, 110, 30, "复制全部");
    copy.font = font;
    copy.onClicked = onCopyClicked;
    f.units.push_back(copy);
    rt::UnitSpec close = rt::makeUnit(rt::UnitKind::Button, kReportCloseButton, "关闭", 580, 480, 110, 30, "关闭");
    close.font = font;
    close.onClicked = onReportCloseClicked;
    f.units.push_back(close);
    return f;
  }();
  return form;
}

}  // namespace

bool testSendRunning() { return g_running; }

void startTestSend(const rt::Text& programFolder) {
  auto* job = new TestJob{programFolder, rt::Text(), 0, windowSnapshot()};
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_running = true;
    g_hideAsked = false;
  }
  rt::loadWindow(reportForm());
  rt::writeProperty(kReportWindow, rt::kWindowUnit, prop::kWindowTitle, kReportTitle);
  rt::writeProperty(kReportWindow, rt::kWindowUnit, prop::kVisible, 1);
  if (!rt::startThread(testWorker, job)) {
    rt::wipeBytes(job->window.sealedPassword);
    delete job;
    std::lock_guard<std::mutex> lock(g_lock);
    g_running = false;
    showReport("无法开始测试发送：不能启动工作线程。");
  }
}

}  // namespace configtool
