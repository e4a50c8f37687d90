#include "guest/check_program.h"

#include <mutex>
#include <vector>

#include "common/fault_reporter.h"
#include "common/format_date_time.h"
#include "common/system_info.h"
#include "guest/check_robots.h"
#include "guest/send_flow.h"
#include "runtime/clipboard.h"
#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/thread_start.h"
#include "runtime/window_framework.h"
#include "sendlog/send_log.h"
#include "sendlog/send_log_record.h"
#include "settings/check_report.h"
#include "settings/settings_check.h"

namespace guest {
namespace {

constexpr rt::UnitId kCheckWindow = rt::kMainWindowId;
constexpr rt::UnitId kReportEdit = 0x16020001;
constexpr rt::UnitId kCopyButton = 0x16020002;
constexpr rt::UnitId kCloseButton = 0x16020003;

const char* const kTitle = "Quillpost 设置检查";

bool g_sendTestMessage = false;

// The check runs from the window's creation to its logged report. Closing
// the window meanwhile only hides it; the worker closes it at the end.
std::mutex g_lock;
bool g_running = false;
bool g_closeAsked = false;
int g_exitCode = 1;

HWND windowHandle() { return rt::unitHandle(kCheckWindow, rt::kWindowUnit); }

void showReport(const rt::Text& text) { rt::writeProperty(kCheckWindow, kReportEdit, rt::prop::kEditContent, text); }

void checkWorker(void*) {
  settings::CheckHeading heading;
  heading.command = g_sendTestMessage ? "msgboard.exe /check send" : "msgboard.exe /check";
  heading.time = common::formatDateTime();
  heading.seat = common::machineName();
  heading.folder = rt::runDirectory();

  settings::SettingsCheck check(heading.folder, g_sendTestMessage, heading.seat, heading.time);
  showReport(settings::checkReportText(heading, check.steps(), false));
  check.checkFiles();
  // The group robots' test notices go out while the mail server is checked.
  RobotCheck robots(heading.folder, check.settings(), heading.seat, heading.time);
  showReport(settings::checkReportText(heading, check.steps(), false));
  check.checkServer();
  const std::vector<settings::CheckStep> robotSteps = robots.steps();
  auto withRobots = [&robotSteps](std::vector<settings::CheckStep> steps) {
    steps.insert(steps.end(), robotSteps.begin(), robotSteps.end());
    return steps;
  };
  const rt::Text report = settings::checkReportText(heading, withRobots(check.steps()), true);
  showReport(report);
  const bool passed = check.passed() && robotStepsPassed(robotSteps);
  rt::writeProperty(kCheckWindow, rt::kWindowUnit, rt::prop::kWindowTitle,
                    rt::Text(kTitle) + (passed ? " - 全部通过" : " - 有问题"));
  // The report goes to the log as shown, the test message's time included,
  // less the password's length.
  sendlog::appendToSendLog(sendlog::formatCheckRecord(heading.time, heading.seat, settings::checkReportText(heading, withRobots(check.stepsForLog()), true)));

  const HWND window = windowHandle();
  bool closeAsked;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_exitCode = passed ? 0 : 1;
    g_running = false;
    closeAsked = g_closeAsked;
  }
  if (closeAsked) PostMessageW(window, WM_CLOSE, 0, 0);
}

void onCreated() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_running = true;
  }
  if (!rt::startThread(checkWorker)) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_running = false;
    showReport("无法开始检查：不能启动工作线程。");
  }
  rt::setFocus(kCheckWindow, kReportEdit);
}

bool onClosing() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_running) return true;
    g_closeAsked = true;
  }
  rt::writeProperty(kCheckWindow, rt::kWindowUnit, rt::prop::kVisible, 0);
  return false;
}

void onCopyClicked() {
  rt::copyTextToClipboard(windowHandle(), rt::readTextProperty(kCheckWindow, kReportEdit, rt::prop::kEditContent));
}

void onCloseClicked() { PostMessageW(windowHandle(), WM_CLOSE, 0, 0); }

rt::WindowForm buildForm() {
  rt::WindowForm form;
  form.id = kCheckWindow;
  form.name = "设置检查窗口";
  form.width = 720;
  form.height = 560;
  form.title = kTitle;
  form.border = rt::WindowBorder::FixedFrame;
  form.controlBox = true;
  form.minimizeBox = true;
  form.maximizeBox = false;
  form.centreOnLoad = true;
  form.escCloses = true;
  form.onCreated = onCreated;
  form.onClosing = onClosing;

  rt::FontSpec font;
  font.height = 14;

  rt::UnitSpec report = rt::makeUnit(rt::UnitKind::EditBox, kReportEdit, "报告", 10, 10, 690, 460);
  report.multiLine = true;
  report.verticalScrollBar = true;
  report.inputMode = rt::EditInputMode::ReadOnly;
  report.sunkenBorder = true;
  report.font = font;
  form.units.push_back(report);

  rt::UnitSpec copy = rt::makeUnit(rt::UnitKind::Button, kCopyButton, "复制", 470, 480, 110, 30, "复制全部");
  copy.font = font;
  copy.onClicked = onCopyClicked;
  form.units.push_back(copy);
  rt::UnitSpec close = rt::makeUnit(rt::UnitKind::Button, kCloseButton, "关闭", 590, 480, 110, 30, "关闭");
  close.font = font;
  close.onClicked = onCloseClicked;
  form.units.push_back(close);
  return form;
}

}  // namespace

int runCheckProgram(bool sendTestMessage) {
  rt::searchSystemFolderOnly();
  g_sendTestMessage = sendTestMessage;
  common::installFaultReporter();
  static const rt::WindowForm form = buildForm();
  rt::loadWindow(form);
  rt::runMessageLoop();
  std::lock_guard<std::mutex> lock(g_lock);
  return g_exitCode;
}

}  // namespace guest
