#include "guest/send_flow.h"

#include <chrono>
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

// An attempt runs from the connection to the write of lastTime, and on until
// its robots have ended and its record is in the send log (they may finish
// behind the guest's prompt). Closing the window meanwhile does not cut it
// off: the window goes out of sight at once and closes by itself when every
// attempt has ended.
std::mutex g_attemptLock;
int g_attemptsRunning = 0;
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
  ++g_attemptsRunning;
}

// Ends one running part of an attempt (the worker's, or its robots'
// finishing). *closeAsked: the guest closed the window meanwhile, nobody is
// left to read a prompt. True when the window is to close now
// (closeMainWindow): it was asked to and no part runs any longer.
bool endAttempt(bool* closeAsked) {
  std::lock_guard<std::mutex> lock(g_attemptLock);
  --g_attemptsRunning;
  *closeAsked = g_closeAsked;
  return g_closeAsked && g_attemptsRunning == 0;
}

// The last thing the worker does with the window: it may be gone right after.
void closeMainWindow() { PostMessageW(rt::unitHandle(kMainWindow, kWindowItself), WM_CLOSE, 0, 0); }

// The end of the attempt, failed or not, starts the next interval: in memory
// and in Guest.ini (which may be read-only; the memory holds then). False,
// with the system's words, when Guest.ini was not written.
bool recordAttempt(const settings::GuestConfig& settings, rt::Text* why) {
  g_recentAttempt.record(rt::steadyMilliseconds());
  if (rt::writeIni(settings.iniPath, "config", "lastTime", common::formatDateTime())) return true;
  *why = rt::lastFileErrorText();
  return false;
}

// The send log's record of an attempt, made when its robots have all ended
// (on the worker before the prompt, or behind the prompt on a thread of its own).
struct AttemptRecord {
  explicit AttemptRecord(const rt::Text& programFolder) : robots(programFolder) {}
  SendRobots robots;
  sendlog::SendAttemptEntry entry;
  mail::SessionReport sessionReport;  // entry.session points here when a session was made
  bool mailSent = false;
  std::vector<rt::Text> guestInputs;  // blanked out wherever a robot's reply quotes them
  long long started = 0;
};

// Waits for the robots (each ends by the attempt's bound) and appends the record.
void writeRecord(AttemptRecord& r) {
  r.robots.finish();
  r.entry.session = r.entry.tlsLibraryProblem.empty() ? &r.sessionReport : nullptr;
  r.entry.robotLines = sendlog::withoutGuestTexts(r.robots.logLines(r.mailSent, "  "), r.guestInputs);
  for (rt::Text& text : r.guestInputs) rt::wipeText(text);
  r.entry.elapsedMilliseconds = rt::steadyMilliseconds() - r.started;
  // A log that cannot be written costs a failed file open and nothing else.
  sendlog::appendToSendLog(sendlog::formatSendAttempt(r.entry));
}

// Thread routine taking over an AttemptRecord: the robots that were still
// posting when the guest's prompt showed, then the record. Closes the window
// when the guest closed it meanwhile (it is hidden until then).
void finishBehindPrompt(void* argument) {
  {
    const std::unique_ptr<AttemptRecord> record(static_cast<AttemptRecord*>(argument));
    writeRecord(*record);
  }
  bool closeAsked = false;
  if (endAttempt(&closeAsked)) closeMainWindow();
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
    if (g_attemptsRunning == 0) return true;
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
  std::unique_ptr<AttemptRecord> record(new AttemptRecord(rt::runDirectory()));
  sendlog::SendAttemptEntry& logEntry = record->entry;
  logEntry.time = common::formatDateTime();
  logEntry.seat = common::machineName();
  logEntry.useSsl = settings.useSsl;
  record->started = rt::steadyMilliseconds();
  // The operator's group robots go out while the mail is sent, within the
  // same bound; the guest's texts go to them as typed.
  const rt::Deadline robotDeadline = rt::deadlineIn(robotPostMilliseconds());
  SendRobots& robots = record->robots;
  bool mailSent = false;
  rt::Clock::time_point mailAccepted{};
  mail::SessionReport& sessionReport = record->sessionReport;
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
      mailAccepted = rt::Clock::now();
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
  // mail's reason, as without robots. The failure needs every robot's result;
  // a success waits for the robots still posting only a short while after
  // the first delivery, and they finish behind the prompt.
  const bool robotDelivered = mailSent ? false : robots.waitForDelivery();
  bool robotsEnded = true;
  if (mailSent || robotDelivered) {
    rt::Clock::time_point first = mailSent ? mailAccepted : rt::Clock::now();
    rt::Clock::time_point robotFirst;
    if (robots.firstDelivery(&robotFirst) && robotFirst < first) first = robotFirst;
    robotsEnded = robots.waitUntil(
        rt::earlier(first + std::chrono::milliseconds(kRobotGraceMilliseconds), robotDeadline));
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
  logEntry.resultTitle = title;
  logEntry.resultReason = reason;
  record->mailSent = mailSent;
  record->guestInputs = {inputs.name, inputs.contact, inputs.message};
  // The record is written when every robot has ended: here, before the
  // prompt (which may wait for the guest), when they all have; otherwise
  // behind the prompt, as a part of the attempt of its own, so that closing
  // the window meanwhile still lets them end (hidden, as for the mail).
  bool finishing = false;
  if (!robotsEnded) {
    beginAttempt();
    AttemptRecord* behind = record.release();
    finishing = rt::startThread(finishBehindPrompt, behind);
    if (!finishing) {
      record.reset(behind);
      bool closeAsked = false;
      endAttempt(&closeAsked);
    }
  }
  if (!finishing) writeRecord(*record);
  record.reset();
  bool closeAsked = false;
  if (endAttempt(&closeAsked)) return false;
  // Closed while the robots finish: that part closes the window when it ends.
  if (closeAsked) return true;
  maskedPrompt(prompt, title, kResultPromptMs);
  return true;
}

}  // namespace guest
