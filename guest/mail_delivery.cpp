#include "guest/mail_delivery.h"

#include <system_error>
#include <utility>

#include "common/guest_screenshot.h"
#include "mail/mail_session.h"
#include "runtime/secret_wipe.h"

namespace guest {

MailDelivery::~MailDelivery() {
  if (thread_.joinable()) thread_.join();
}

void MailDelivery::start(const settings::GuestConfig& settings, const rt::Text& subject, const rt::Text& body,
                         rt::Bytes screenshot, std::function<void()> ended) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (started_) return;
    started_ = true;
  }
  ended_ = std::move(ended);
  try {
    thread_ = std::thread(&MailDelivery::run, this, settings, subject, body, std::move(screenshot));
  } catch (const std::system_error&) {
    reason_ = kConnectionFailed;
    finish(false, rt::Clock::time_point{});
  }
}

void MailDelivery::endWithout(const rt::Text& reason) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (started_) return;
    started_ = true;
  }
  reason_ = reason;
  finish(false, rt::Clock::time_point{});
}

void MailDelivery::run(settings::GuestConfig settings, rt::Text subject, rt::Text body, rt::Bytes screenshot) {
  mail::MailSession session;
  session.setTrustFile(settings.caFile);
  // The password is in the clear only for the login.
  rt::Text password = settings::senderPassword(settings);
  const bool connected =
      session.connect(settings.smtpServer, settings.smtpPort, settings.senderMailbox, password, settings.useSsl);
  rt::wipeText(password);
  bool sent = false;
  rt::Clock::time_point sentAt{};
  if (!connected) {
    reason_ = kConnectionFailed;
    rt::Bytes().swap(screenshot);
  } else {
    // The session takes the bytes over: no second copy.
    if (!screenshot.empty()) session.addAttachmentData(common::kScreenshotName, std::move(screenshot));
    reason_ = session.sendMail(subject, body, settings.recipients, "", "", settings.senderMailbox,
                               settings.senderMailbox);
    sent = reason_.empty();
    sentAt = rt::Clock::now();
  }
  for (const mail::MailAttachment& a : session.attachments())
    attachmentBytes_ += static_cast<long long>(a.data.size());
  // QUIT's reply and the TLS closing alert go on without the guest.
  session.closeInBackground();
  report_ = session.report();
  hasReport_ = true;
  rt::wipeText(subject);
  rt::wipeText(body);
  finish(sent, sentAt);
}

void MailDelivery::finish(bool sent, rt::Clock::time_point sentAt) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    sent_ = sent;
    sentAt_ = sentAt;
    ended_flag_ = true;
  }
  if (ended_) ended_();
}

bool MailDelivery::ended() {
  std::lock_guard<std::mutex> lock(lock_);
  return ended_flag_;
}

bool MailDelivery::delivered(rt::Clock::time_point* at) {
  std::lock_guard<std::mutex> lock(lock_);
  if (sent_ && at) *at = sentAt_;
  return sent_;
}

void MailDelivery::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace guest
