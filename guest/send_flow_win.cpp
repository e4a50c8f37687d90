#include "guest/send_flow.h"

#include <chrono>
#include <condition_variable>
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
#include "guest/mail_delivery.h"
#include "guest/main_window_units.h"
#include "guest/robot_notices.h"
#include "guest/send_interval.h"
#include "guest/settings.h"
#include "guest/single_instance.h"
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

// The last attempt of this run (the limit holds even when lastTime cannot be written).
RecentAttempt g_recentAttempt;

// One send attempt: the mail on a thread of its own, the robots on theirs,
// what the send log's record is made of, and the waits between them.
struct Attempt {
  explicit Attempt(const rt::Text& programFolder) : robots(programFolder) {}
  // Woken by the mail's and the robots' threads as each of them ends.
  std::mutex lock;
  std::condition_variable changed;
  sendlog::SendAttemptEntry entry;
  mail::SessionReport sessionReport;  // entry.session points here once the mail has ended
  bool attachScreenshot = false;
  // What the guest typed, and the subject made of it: blanked out wherever a
  // server's reply (the mail's, a robot's) quotes it before the reply goes
  // into the log; wiped when the record is written.
  std::vector<rt::Text> guestTexts;
  long long started = 0;
  rt::Deadline robotDeadline{};
  // How much of the record is in the send log: nothing yet, the record
  // without the robots' lines (written while they still post, once the window
  // has closed and the next copy may write its own records), or all of it.
  enum class Written { Nothing, WithoutRobots, All };
  std::mutex recordLock;
  Written written = Written::Nothing;
  // Last, so destroyed first: their threads end before what they wake goes.
  SendRobots robots;
  MailDelivery mail;
};

// The parts of the attempts that hold the window and the single-instance
// guard: each attempt's worker up to the prompt's result (lastTime written),
// and its mail while it goes on behind the prompt. Closing the window
// meanwhile does not cut them off: the window goes out of sight at once and
// closes by itself when no part holds it any longer. Robots still posting
// then hold neither: they finish behind the closed window and write their
// own part of the record, and the next copy may start meanwhile.
std::mutex g_attemptLock;
std::condition_variable g_robotsEnded;
int g_holds = 0;
bool g_closeAsked = false;
std::vector<std::shared_ptr<Attempt>> g_robotsBehind;  // robots posting after their attempt's holds ended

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

void beginHold() {
  std::lock_guard<std::mutex> lock(g_attemptLock);
  ++g_holds;
}

// Ends one hold (the worker's, or the mail's behind the prompt); robotsBehind,
// when given, goes on the list of robots posting with no hold, at the same
// moment. *closeAsked: the guest closed the window meanwhile, nobody is left
// to read a prompt. True when the window is to close now (closeMainWindow):
// it was asked to and nothing holds it any longer.
bool endHold(bool* closeAsked, const std::shared_ptr<Attempt>& robotsBehind = nullptr) {
  std::lock_guard<std::mutex> lock(g_attemptLock);
  if (robotsBehind) g_robotsBehind.push_back(robotsBehind);
  --g_holds;
  *closeAsked = g_closeAsked;
  return g_closeAsked && g_holds == 0;
}

void robotsBehindEnded(const Attempt* attempt) {
  std::lock_guard<std::mutex> lock(g_attemptLock);
  for (auto it = g_robotsBehind.begin(); it != g_robotsBehind.end(); ++it)
    if (it->get() == attempt) {
      g_robotsBehind.erase(it);
      break;
    }
  g_robotsEnded.notify_all();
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

// The mail's part of the record, once it has ended.
void takeMail(Attempt& a) {
  if (a.mail.hasReport()) {
    a.sessionReport = a.mail.report();
    sendlog::blankOutGuestTexts(a.sessionReport, a.guestTexts);
    a.entry.session = &a.sessionReport;
  }
  if (a.attachScreenshot) a.entry.attachmentBytes = a.mail.attachmentBytes();
}

// Appends what is not yet in the send log of the attempt's record; its mail
// has ended (takeMail). robotsEnded: so have its robots (finish), and their
// lines go in: into the record, or into a record of their own when the
// record went in without them. Otherwise the record goes in now with a line
// that stands for them.
void writeRecord(Attempt& a, bool robotsEnded) {
  std::lock_guard<std::mutex> lock(a.recordLock);
  if (a.written == Attempt::Written::All) return;
  if (!robotsEnded) {
    if (a.written == Attempt::Written::Nothing) {
      a.entry.robotLines = a.robots.stillPostingLine("  ");
      a.entry.elapsedMilliseconds = rt::steadyMilliseconds() - a.started;
      // A log that cannot be written costs a failed file open and nothing else.
      sendlog::appendToSendLog(sendlog::formatSendAttempt(a.entry));
      a.written = Attempt::Written::WithoutRobots;
    }
    return;
  }
  // The robots' replies may quote the name, the contact or the message.
  const std::vector<rt::Text> inputs(a.guestTexts.begin() + 1, a.guestTexts.end());
  const rt::Text robotLines = sendlog::withoutGuestTexts(a.robots.logLines(a.mail.delivered(), "  "), inputs);
  const long long elapsed = rt::steadyMilliseconds() - a.started;
  if (a.written == Attempt::Written::Nothing) {
    a.entry.robotLines = robotLines;
    a.entry.elapsedMilliseconds = elapsed;
    sendlog::appendToSendLog(sendlog::formatSendAttempt(a.entry));
  } else {
    sendlog::appendToSendLog(sendlog::formatLateRobots(
        sendlog::LateRobotsEntry{common::formatDateTime(), a.entry.seat, a.entry.time, robotLines, elapsed}));
  }
  for (rt::Text& text : a.guestTexts) rt::wipeText(text);
  a.written = Attempt::Written::All;
}

// The rest of an attempt after its prompt's result: the mail (holding the
// window until it has ended), then the robots (holding nothing), and the
// record. Closes the window when the guest closed it meanwhile (it is hidden
// until then) and this was the last hold.
void finishAttempt(const std::shared_ptr<Attempt>& attempt) {
  Attempt& a = *attempt;
  a.mail.wait();
  takeMail(a);
  bool closeAsked = false;
  if (a.robots.ended()) {
    a.robots.finish();
    writeRecord(a, true);
    if (endHold(&closeAsked)) closeMainWindow();
    return;
  }
  if (endHold(&closeAsked, attempt)) closeMainWindow();
  a.robots.finish();
  writeRecord(a, true);
  robotsBehindEnded(&a);
}

// Thread routine taking over a std::shared_ptr<Attempt> made with new.
void finishBehindPrompt(void* argument) {
  const std::unique_ptr<std::shared_ptr<Attempt>> attempt(static_cast<std::shared_ptr<Attempt>*>(argument));
  finishAttempt(*attempt);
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
  // The press holds the window from here: a close that comes before the
  // worker has started the attempt waits for it as one during the attempt.
  beginHold();
  if (!rt::startThread(sendWorker, inputs)) {
    bool closeAsked = false;
    endHold(&closeAsked);
    delete inputs;
    setInputsReadOnly(false);
    setSendButton(true, nullptr);
  }
}

bool onMainWindowClosing() {
  {
    std::lock_guard<std::mutex> lock(g_attemptLock);
    if (g_holds == 0) return true;
    g_closeAsked = true;
  }
  // A guest who starts msgboard meanwhile gets it as soon as nothing holds it.
  markFinishingSend();
  rt::writeProperty(kMainWindow, kWindowItself, rt::prop::kVisible, 0);
  return false;
}

void finishAfterWindowClosed() {
  std::vector<std::shared_ptr<Attempt>> behind;
  {
    std::lock_guard<std::mutex> lock(g_attemptLock);
    behind = g_robotsBehind;
  }
  // Their records go in now, before any of the next copy's; the robots'
  // lines follow in records of their own when they end.
  for (const std::shared_ptr<Attempt>& attempt : behind) writeRecord(*attempt, false);
  behind.clear();
  releaseSingleInstance();
  std::unique_lock<std::mutex> lock(g_attemptLock);
  g_robotsEnded.wait(lock, [] { return g_robotsBehind.empty(); });
}

void sendWorker(void* argument) {
  const std::unique_ptr<const GuestInputs> inputs(static_cast<const GuestInputs*>(argument));
  const rt::Text missing = missingInputPrompt(inputs->name, inputs->contact, inputs->message);
  if (!missing.empty()) {
    // Nothing goes out: the press's hold ends here.
    bool closeAsked = false;
    if (endHold(&closeAsked)) {
      closeMainWindow();
      return;
    }
    if (closeAsked) return;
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
    // Nothing goes out: recorded, then the press's hold ends here (a window
    // closed meanwhile closes now, the record written).
    sendlog::appendToSendLog(sendlog::formatRateLimit(
        sendlog::RateLimitEntry{common::formatDateTime(), common::machineName(), wait, settings.sendIntervalSeconds, lastTime}));
    bool closeAsked = false;
    if (endHold(&closeAsked)) return false;
    // Task-modal on this thread, which owns no window: the main window stays usable.
    if (closeAsked) return true;
    rt::messageBox("请不要频繁留言，请在： " + std::to_string(wait) + " 秒后再次留言。",
                   MB_OK | MB_ICONINFORMATION | MB_TASKMODAL, "提示", nullptr);
    return true;
  }

  // The press's hold is the attempt's from here.
  const auto attempt = std::make_shared<Attempt>(rt::runDirectory());
  Attempt& a = *attempt;
  // For the operator's log: nothing of the guest's input goes into it.
  a.entry.time = common::formatDateTime();
  a.entry.seat = common::machineName();
  a.entry.useSsl = settings.useSsl;
  a.attachScreenshot = settings.attachScreenshot;
  if (a.attachScreenshot) a.entry.attachmentBytes = 0;
  a.started = rt::steadyMilliseconds();
  // The operator's group robots go out while the mail is sent, within the
  // same bound; the guest's texts go to them as typed.
  a.robotDeadline = rt::deadlineIn(robotPostMilliseconds());
  const rt::Text subject = composeSubject(settings.cafeName, a.entry.seat, inputs.name);
  const rt::Text body = composeBody(settings.cafeName, a.entry.seat, inputs.name, inputs.contact,
                                    inputs.messageType, inputs.message);
  a.guestTexts = {subject, inputs.name, inputs.contact, inputs.message};
  Attempt* const woken = &a;
  auto wake = [woken] {
    std::lock_guard<std::mutex> lock(woken->lock);
    woken->changed.notify_all();
  };
  // Asked before any session is made: without them a session would end the
  // program. To the guest it is a connection that failed.
  a.entry.tlsLibraryProblem = mail::ossl::unavailableLibraries();
  const bool tlsUsable = a.entry.tlsLibraryProblem.empty();
  // The screenshot first, so that the robots' notice can say it goes with
  // the mail. Made in memory, never on disk; without a picture the message
  // goes alone.
  rt::Bytes jpeg;
  if (tlsUsable && settings.attachScreenshot) jpeg = common::guestScreenshot();
  a.robots.start(guestNotice(settings.cafeName, a.entry.seat, inputs, a.entry.time, !jpeg.empty()), settings.caFile,
                 a.robotDeadline, wake);
  if (tlsUsable) a.mail.start(settings, subject, body, std::move(jpeg), wake);
  else a.mail.endWithout(kConnectionFailed);

  // Success when the mail or at least one robot delivered; otherwise the
  // mail's reason, as without robots. The failure needs every channel's
  // result; a success waits for the channels still going only a short while
  // after the first delivery, and they finish behind the prompt.
  bool delivered = false;
  {
    std::unique_lock<std::mutex> lock(a.lock);
    rt::Clock::time_point mailAt{}, robotAt{};
    a.changed.wait(lock, [&] {
      return a.mail.delivered() || a.robots.firstDelivery(&robotAt) || (a.mail.ended() && a.robots.ended());
    });
    const bool mailSent = a.mail.delivered(&mailAt);
    const bool robotDelivered = a.robots.firstDelivery(&robotAt);
    delivered = mailSent || robotDelivered;
    if (delivered) {
      const rt::Clock::time_point first = !robotDelivered || (mailSent && mailAt < robotAt) ? mailAt : robotAt;
      a.changed.wait_until(lock, rt::earlier(first + std::chrono::milliseconds(kRobotGraceMilliseconds), a.robotDeadline),
                           [&] { return a.mail.ended() && a.robots.ended(); });
    }
  }
  rt::Text prompt, title;
  if (delivered) {
    prompt = settings.successPrompt;
    title = "发送成功";
    clearInputs(settings);
  } else {
    // Every channel has ended: the mail's reason is known. The guest reads
    // it as the server wrote it; the log gets it without the guest's texts.
    prompt = settings.failurePrompt + "\r\n原因：" + a.mail.reason();
    a.entry.resultReason = sendlog::withoutGuestTexts(a.mail.reason(), a.guestTexts);
    title = "发送失败";
  }
  a.entry.lastTimeWritten = recordAttempt(settings, &a.entry.lastTimeError);
  a.entry.resultTitle = title;
  // The record is written when the mail and every robot have ended: here,
  // before the prompt (which may wait for the guest), when they all have;
  // otherwise behind the prompt, on a thread of its own that holds the window
  // while the mail goes on (closing it meanwhile still lets the mail end,
  // hidden), and then lets the robots end.
  if (a.mail.ended() && a.robots.ended()) {
    takeMail(a);
    a.robots.finish();
    writeRecord(a, true);
  } else {
    beginHold();
    auto* behind = new std::shared_ptr<Attempt>(attempt);
    // No thread: the rest here, before the prompt.
    if (!rt::startThread(finishBehindPrompt, behind)) {
      delete behind;
      finishAttempt(attempt);
    }
  }
  bool closeAsked = false;
  if (endHold(&closeAsked)) return false;
  // Closed while the mail finishes behind the prompt: that part closes the window when it ends.
  if (closeAsked) return true;
  maskedPrompt(prompt, title, kResultPromptMs);
  return true;
}

}  // namespace guest
