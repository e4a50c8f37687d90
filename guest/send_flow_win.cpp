#include "guest/send_flow.h"

#include "common/format_date_time.h"
#include "common/timed_message_box.h"
#include "effects/busy_mask.h"
#include "guest/guest_message.h"
#include "guest/main_window_units.h"
#include "guest/send_interval.h"
#include "guest/settings.h"
#include "mail/mail_session.h"
#include "runtime/clock.h"
#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/host_name.h"
#include "runtime/ini.h"
#include "runtime/jpeg_conversion.h"
#include "runtime/message_box.h"
#include "runtime/screen_snapshot.h"
#include "runtime/thread_start.h"
#include "runtime/window_framework.h"

namespace guest {
namespace {

const rt::ExternalFunction<BOOL(WINAPI*)(LPSTR, LPDWORD)> getComputerName{"kernel32.dll", "GetComputerNameA"};

constexpr int kCheckPromptMs = 5000;
constexpr int kResultPromptMs = 10000;

rt::Text readControl(rt::UnitId unit, int number) { return rt::readTextProperty(kMainWindow, unit, number); }
rt::Text guestName() { return readControl(kNameEdit, rt::prop::kEditContent); }

void setSendButton(bool enabled, const char* caption) {
  if (caption) rt::writeProperty(kMainWindow, kSendButton, rt::prop::kSuperBtnCaption, caption);
  rt::writeProperty(kMainWindow, kSendButton, rt::prop::kSuperBtnDisable, enabled ? 0 : 1);
}

// The mask lies over the main window until this thread ends.
void maskedPrompt(const rt::Text& text, const rt::Text& title, int timeoutMs) {
  effects::showBusyMask(rt::unitHandle(kMainWindow, kWindowItself));
  common::timedMessageBox(text, MB_ICONINFORMATION, title, nullptr, timeoutMs);
}

// The first empty input's prompt, or "" when all three are filled in.
rt::Text missingInputPrompt() {
  if (guestName().empty()) return "请填写 您的大名 后再发送留言";
  if (readControl(kContactEdit, rt::prop::kEditContent).empty()) return "请填写 联系方式 后再发送留言";
  if (readControl(kMessageEdit, rt::prop::kEditContent).empty()) return "请填写 留言内容 后再发送留言";
  return "";
}

}  // namespace

void onSendClicked() {
  // Disabled at once, so a second press cannot start a second send before the
  // worker has looked at the inputs; the worker enables it again.
  setSendButton(false, nullptr);
  if (!rt::startThread(sendWorker)) setSendButton(true, nullptr);
}

void sendWorker(void*) {
  const rt::Text missing = missingInputPrompt();
  if (!missing.empty()) {
    maskedPrompt(missing, "提示", kCheckPromptMs);
    setSendButton(true, nullptr);
    return;
  }
  setSendButton(false, kSendingCaption);
  // The settings do not change after start, except lastTime, which only a
  // send writes; the button keeps sends apart.
  const GuestConfig settings = configCopy();
  sendGuestMessage(settings);
  setSendButton(true, kSendCaption);
}

void sendGuestMessage(const GuestConfig& settings) {
  mail::MailSession session;
  session.setTrustFile(settings.caFile);

  // Rate limit, against lastTime as Guest.ini holds it now.
  const rt::Text lastTime = rt::readIni(settings.iniPath, "config", "lastTime", "");
  storeLastTime(lastTime);
  const long long wait = secondsUntilNextSend(lastTime, rt::now(), settings.sendIntervalSeconds);
  if (wait > 0) {
    // Task-modal on this thread, which owns no window: the main window stays usable.
    rt::messageBox("请不要频繁留言，请在： " + std::to_string(wait) + " 秒后再次留言。",
                   MB_OK | MB_ICONINFORMATION | MB_TASKMODAL, "提示", nullptr);
    return;
  }

  const rt::Text folder = rt::runDirectory() + "\\inc\\";
  const rt::Text bitmapPath = folder + "src.tmp";
  const rt::Text jpegPath = folder + "dsc.jpg";
  bool screenshotTaken = false;

  if (!session.connect(settings.smtpServer, settings.smtpPort, settings.senderMailbox, settings.senderPassword,
                       settings.useSsl)) {
    maskedPrompt(settings.failurePrompt + "\r\n原因：发信服务器连接失败！", "发送失败", kResultPromptMs);
  } else {
    if (settings.attachScreenshot) {
      // Unchecked: a failed step leaves the attachment short or empty.
      screenshotTaken = true;
      rt::writeFile(bitmapPath, rt::screenSnapshot());
      rt::convertToJpeg(bitmapPath, jpegPath, false, 100, true, 0);
      session.addAttachmentData("故障环境截图.jpg", rt::readFile(jpegPath));
    }
    const rt::Text subject = composeSubject(settings.cafeName, machineName(), guestName());
    const rt::Text body = composeBody(settings.cafeName, machineName(), guestName(),
                                          readControl(kContactEdit, rt::prop::kEditContent),
                                          readControl(kTypeCombo, rt::prop::kComboContent),
                                          readControl(kMessageEdit, rt::prop::kEditContent));
    const rt::Text result = session.sendMail(subject, body, settings.recipients, "", "", settings.senderMailbox,
                                             settings.senderMailbox);
    if (result.empty())
      maskedPrompt(settings.successPrompt, "发送成功", kResultPromptMs);
    else
      maskedPrompt(settings.failurePrompt + "\r\n原因：" + result, "发送失败", kResultPromptMs);
    session.close();
  }

  if (screenshotTaken) {
    rt::deleteFile(bitmapPath);
    rt::deleteFile(jpegPath);
  }
  // The end of the attempt, failed or not, starts the next interval.
  const rt::Text endTime = common::formatDateTime();
  rt::writeIni(settings.iniPath, "config", "lastTime", endTime.c_str());
}

rt::Text machineName() {
  char name[32] = {};
  DWORD size = sizeof name;
  if (getComputerName(name, &size)) return rt::Text(name, size);
  return rt::localHostName();
}

}  // namespace guest
