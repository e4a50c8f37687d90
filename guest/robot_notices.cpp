#include "guest/robot_notices.h"

#include <string>
#include <utility>

#include "mail/mail_session.h"
#include "notify/robot_post.h"
#include "notify/robot_report.h"

namespace guest {
namespace {

const char* const kCrLf = "\r\n";

}  // namespace

long long robotPostMilliseconds() { return mail::MailTimeouts{}.wholeSession; }

notify::Notice guestNotice(const rt::Text& cafe, const rt::Text& seat, const GuestInputs& inputs,
                           const rt::Text& time, bool screenshotByMail) {
  notify::Notice n;
  n.cafe = cafe;
  n.seat = seat;
  n.type = inputs.messageType;
  n.name = inputs.name;
  n.contact = inputs.contact;
  n.message = inputs.message;
  n.time = time;
  n.screenshotByMail = screenshotByMail;
  return n;
}

rt::Text formatRobotLog(const notify::RobotFile& file, const std::vector<notify::RobotResult>& results,
                        bool mailSent, const rt::Text& indent) {
  if (!file.present) return rt::Text();
  if (!file.readable) return indent + "群机器人：" + file.problem + "；没有发给机器人" + kCrLf;
  rt::Text out = indent + "群机器人（inc\\notify.db）：" + std::to_string(results.size()) + " 个" + kCrLf;
  if (!file.problem.empty()) out += indent + "  " + file.problem + kCrLf;
  out += notify::formatRobotResults(results, indent + "  ");
  if (!mailSent && notify::anyDelivered(results))
    out += indent + "  邮件没有发出，但有机器人已送达：客人看到的是发送成功" + kCrLf;
  return out;
}

SendRobots::SendRobots(const rt::Text& programFolder) : file_(notify::readRobotFile(programFolder)) {}

void SendRobots::start(const notify::Notice& notice, const rt::Text& caFile, rt::Deadline deadline,
                       std::function<void()> ended) {
  if (file_.robots.empty() || posting_) return;
  posting_ = std::make_unique<notify::RobotPosting>();
  posted_ = file_.robots.size();
  posting_->start(file_.robots, notice, notify::programTrust(caFile), deadline, std::move(ended));
}

bool SendRobots::ended() { return !posting_ || posting_->ended(); }

bool SendRobots::firstDelivery(rt::Clock::time_point* at) { return posting_ && posting_->firstDelivery(at); }

bool SendRobots::finish() {
  if (posting_) results_ = posting_->wait();
  // The addresses and secrets are needed no longer (their texts are wiped as they go).
  posting_.reset();
  file_.robots.clear();
  return notify::anyDelivered(results_);
}

rt::Text SendRobots::logLines(bool mailSent, const rt::Text& indent) const {
  return formatRobotLog(file_, results_, mailSent, indent);
}

rt::Text SendRobots::stillPostingLine(const rt::Text& indent) const {
  if (!file_.present) return rt::Text();
  return indent + "群机器人（inc\\notify.db）：" + std::to_string(count()) +
         " 个，这条记录写下时还在发送；它们的结果记在后面的“群机器人结果”记录里" + kCrLf;
}

}  // namespace guest
