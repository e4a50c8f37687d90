#include "guest/send_flow.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/format_date_time.h"
#include "common/guest_screenshot.h"
#include "common/system_info.h"
#include "common/timed_message_box.h"
#include "effects/busy_mask.h"
#include "guest/guest_message.h"
#include "guest/input_check.h"
#include "guest/main_window_units.h"
#include "guest/robot_notices.h"
#include "guest/send_interval.h"
#include "guest/settings.h"
#include "guest/single_instance.h"
#include "mail/mail_session.h"
#include "mail/openssl_api.h"
#include "runtime/clock.h"
#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/host_name.h"
#include "runtime/ini.h"
#include "runtime/message_box.h"
#include "runtime/secret_wipe.h"
#include "runtime/thread_start.h"
#include "runtime/window_framework.h"
#include "sendlog/send_log.h"
#include "sendlog/send_log_record.h"

namespace guest {
namespace {

constexpr int kCheckPromptMs = 5000;
constexpr int kResultPromptMs = 10000;
const char* const kConnectionFailed = "发信服务器连接失败！";

// The last attempt of this run (the limit holds even when lastTime cannot be written).
RecentAttempt g_recentAttempt;

// An attempt runs from the connection to the write of lastTime. Closing the
// window meanwhile does not cut it off: the window goes out of sight at once
// and closes by itself when the attempt has ended.
std::mutex g_attemptLock;
bool g_attemptRunning = false;
bool g_closeAsked = false;

rt::Text readControl(rt::UnitId unit, int number) { return rt::readTextProperty(kMainWindow, unit, number); }

GuestInputs readInputs() {
  GuestInputs inputs;
  inputs.name = readControl(kNameEdit, rt::prop::kEditContent);
  inputs.contact = readControl(kContactEdit, rt::prop::kEditContent);
  inputs.messageType = readControl(kTypeCombo, rt::prop::kComboContent);
  inputs.message = readControl(kMessageEdit, rt::prop::kEditContent);
  return inputs;
}

// Read-only from the press to the end of the attempt: nothing typed then is
// lost by the clearing after a success, or taken for what was sent.
void setInputsReadOnly(bool readOnly) {
  for (rt::UnitId edit : {kNameEdit, kContactEdit, kMessageEdit})
    rt::writeProperty(kMainWindow, edit, rt::prop::kEditInputMode,
                      static_cast<int>(readOnly ? rt::EditInputMode::ReadOnly : rt::EditInputMode::Normal));
}

void setSendButton(bool enabled, const char* caption) {
  if (caption) rt::writeProperty(kMainWindow, kSendButton, rt::prop::kSuperBtnCaption, caption);
  rt::writeProperty(kMainWindow, kSendButton, rt::prop::kSuperBtnDisable, enabled ? 0 : 1);
}

// The mask lies over the main window until this thread ends.
void maskedPrompt(const rt::Text& text, const rt::Text& title, int timeoutMs) {
  effects::showBusyMask(rt::unitHandle(kMainWindow, kWindowItself));
  common::timedMessageBox(text, MB_ICONINFORMATION, title, nullptr, timeoutMs);
}

// The next guest sees nothing of this one's message.
void clearInputs(const settings::GuestConfig& settings) {
  for (rt::UnitId edit : {kNameEdit, kContactEdit, kMessageEdit})
    rt::writeProperty(kMainWindow, edit, rt::prop::kEditContent, "");
  if (!settings.messageTypes.empty()) rt::comboSelectIndex(kMainWindow, kTypeCombo, 0);
}

void beginAttempt() {
  std::lock_guard<std::mutex> lock(g_attemptLock);
  g_attemptRunning = true;
}

// True when the guest closed the window during the attempt: nobody is left
// to read a prompt, and the window is to close (closeMainWindow).
bool endAttempt() {
  std::lock_guard<std::mutex> lock(g_attemptLock);
  g_attemptRunning = false;
  return g_closeAsked;
}

// The last thing the worker does with the window: it may be gone right after.
void closeMainWindow() { PostMessageA(rt::unitHandle(kMainWindow, kWindowItself), WM_CLOSE, 0, 0); }

// The end of the attempt, failed or not, starts the next interval: in memory
// and in Guest.ini (which may be read-only; the memory holds then). False,
// with the system's words, when Guest.ini was not written.
bool recordAttempt(const settings::GuestConfig& settings, rt::Text* why) {
  g_recentAttempt.record(rt::steadyMilliseconds());
  if (rt::writeIni(settings.iniPath, "config", "lastTime", common::formatDateTime())) return true;
  *why = rt::lastFileErrorText();
  return false;
}

}  // namespace

void onSendClicked() {
  // Disabled at once, so a second press cannot start a second send before the
  // worker has looked at the inputs; the worker enables it again. This runs
  // on the window thread: no key reaches the boxes between the press and the
  // reading.
  setSendButton(false, nullptr);
  setInputsReadOnly(true);
  auto* inputs = new GuestInputs(readInputs());
  if (!rt::startThread(sendWorker, inputs)) {
    delete inputs;
    setInputsReadOnly(false);
    setSendButton(true, nullptr);
  }
}

bool onMainWindowClosing() {
  {
    std::lock_guard<std::mutex> lock(g_attemptLock);
    if (!g_attemptRunning) return true;
    g_closeAsked = true;
  }
  // A guest who starts msgboard meanwhile gets it as soon as this copy ends.
  markFinishingSend();
  rt::writeProperty(kMainWindow, kWindowItself, rt::prop::kVisible, 0);
  return false;
}

void sendWorker(void* argument) {
  const std::unique_ptr<const GuestInputs> inputs(static_cast<const GuestInputs*>(argument));
  const rt::Text missing = missingInputPrompt(inputs->name, inputs->contact, inputs->message);
  if (!missing.empty()) {
    maskedPrompt(missing, "提示", kCheckPromptMs);
    setInputsReadOnly(false);
    setSendButton(true, nullptr);
    return;
  }
  setSendButton(false, kSendingCaption);
  // The settings do not change after start, except lastTime, which only a
  // send writes; the button keeps sends apart.
  const settings::GuestConfig settings = configCopy();
  if (!sendGuestMessage(settings, *inputs)) {
    closeMainWindow();
    return;
  }
  setInputsReadOnly(false);
  setSendButton(true, kSendCaption);
}

bool sendGuestMessage(const settings::GuestConfig& settings, const GuestInputs& inputs) {
  // Rate limit, against lastTime as Guest.ini holds it now and against this
  // run's own last attempt.
  const rt::Text lastTime = rt::readIni(settings.iniPath, "config", "lastTime", "");
  storeLastTime(lastTime);
  const long long byFile = secondsUntilNextSend(lastTime, rt::now(), settings.sendIntervalSeconds);
  const long long byRun = g_recentAttempt.secondsToWait(rt::steadyMilliseconds(), settings.sendIntervalSeconds);
  const long long wait = byFile > byRun ? byFile : byRun;
  if (wait > 0) {
    sendlog::appendToSendLog(sendlog::formatRateLimit(
        sendlog::RateLimitEntry{common::formatDateTime(), common::machineName(), wait, settings.sendIntervalSeconds, lastTime}));
    // Task-modal on this thread, which owns no window: the main window stays usable.
    rt::messageBox("请不要频繁留言，请在： " + std::to_string(wait) + " 秒后再次留言。",
                   MB_OK | MB_ICONINFORMATION | MB_TASKMODAL, "提示", nullptr);
    return true;
  }

  beginAttempt();
  // For the operator's log: nothing of the guest's input goes into it.
  sendlog::SendAttemptEntry logEntry;
  logEntry.time = common::formatDateTime();
  logEntry.seat = common::machineName();
  logEntry.useSsl = settings.useSsl;
  const long long started = rt::steadyMilliseconds();
  // The operator's group robots go out while the mail is sent, within the
  // same bound; the guest's texts go to them as typed.
  const rt::Deadline robotDeadline = rt::deadlineIn(robotPostMilliseconds());
  SendRobots robots(rt::runDirectory());
  bool mailSent = false;
  mail::SessionReport sessionReport;
  rt::Text prompt, title, reason;
  // What the guest typed, and the subject made of it: blanked out wherever a
  // server's reply quotes it before the reply goes into the log.
  std::vector<rt::Text> guestTexts;
  // Asked before any session is made: without them a session would end the
  // program. To the guest it is a connection that failed.
  logEntry.tlsLibraryProblem = mail::ossl::unavailableLibraries();
  if (!logEntry.tlsLibraryProblem.empty()) {
    robots.start(guestNotice(settings.cafeName, logEntry.seat, inputs, logEntry.time, false), settings.caFile,
                 robotDeadline);
    reason = kConnectionFailed;
    if (settings.attachScreenshot) logEntry.attachmentBytes = 0;
  } else {
    // The screenshot first, so that the robots' notice can say it goes with
    // the mail. Made in memory, never on disk; without a picture the message
    // goes alone.
    rt::Bytes jpeg;
    if (settings.attachScreenshot) jpeg = common::guestScreenshot();
    robots.start(guestNotice(settings.cafeName, logEntry.seat, inputs, logEntry.time, !jpeg.empty()),
                 settings.caFile, robotDeadline);
    mail::MailSession session;
    session.setTrustFile(settings.caFile);
    // The password is in the clear only for the login.
    rt::Text password = settings::senderPassword(settings);
    const bool connected =
        session.connect(settings.smtpServer, settings.smtpPort, settings.senderMailbox, password, settings.useSsl);
    rt::wipeText(password);
    if (!connected) {
      reason = kConnectionFailed;
      rt::Bytes().swap(jpeg);
    } else {
      // The session takes the bytes over: no second copy.
      if (!jpeg.empty()) session.addAttachmentData(common::kScreenshotName, std::move(jpeg));
      const rt::Text subject = composeSubject(settings.cafeName, common::machineName(), inputs.name);
      const rt::Text body = composeBody(settings.cafeName, common::machineName(), inputs.name, inputs.contact,
                                        inputs.messageType, inputs.message);
      guestTexts = {subject, inputs.name, inputs.contact, inputs.message};
      const rt::Text result = session.sendMail(subject, body, settings.recipients, "", "", settings.senderMailbox,
                                               settings.senderMailbox);
      mailSent = result.empty();
      reason = result;
    }
    if (settings.attachScreenshot) {
      logEntry.attachmentBytes = 0;
      for (const mail::MailAttachment& a : session.attachments())
        logEntry.attachmentBytes += static_cast<long long>(a.data.size());
    }
    // QUIT's reply and the TLS closing alert go on without the guest.
    session.closeInBackground();
    sessionReport = session.report();
  }
  // Success when the mail or at least one robot delivered; otherwise the
  // mail's reason, as without robots.
  const bool robotDelivered = robots.finish();
  if (mailSent || robotDelivered) {
    prompt = settings.successPrompt;
    title = "发送成功";
    reason.clear();
    clearInputs(settings);
  } else {
    prompt = settings.failurePrompt + "\r\n原因：" + reason;
    title = "发送失败";
  }
  sendlog::blankOutGuestTexts(sessionReport, guestTexts);
  reason = sendlog::withoutGuestTexts(reason, guestTexts);
  logEntry.lastTimeWritten = recordAttempt(settings, &logEntry.lastTimeError);
  logEntry.session = logEntry.tlsLibraryProblem.empty() ? &sessionReport : nullptr;
  logEntry.robotLines =
      sendlog::withoutGuestTexts(robots.logLines(mailSent, "  "), {inputs.name, inputs.contact, inputs.message});
  logEntry.resultTitle = title;
  logEntry.resultReason = reason;
  logEntry.elapsedMilliseconds = rt::steadyMilliseconds() - started;
  // Before the prompt, which may wait for the guest; a log that cannot be
  // written costs a failed file open and nothing else.
  sendlog::appendToSendLog(sendlog::formatSendAttempt(logEntry));
  if (endAttempt()) return false;
  maskedPrompt(prompt, title, kResultPromptMs);
  return true;
}

}  // namespace guest
