// The operator's group robots (notify/) beside the mail of a guest's send:
// read from inc\notify.db at the press, posted while the mail is sent (not
// after it; mail_delivery.h) and within the same bound, their results in the
// send log. The guest sees success when the mail or at least one robot
// delivered.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "guest/guest_message.h"
#include "notify/robot_file.h"
#include "notify/robot_posting.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace guest {

// How long the robots of one send may take from the start of the attempt:
// the mail session's own bound (mail::MailTimeouts::wholeSession), so that
// both end within the minute the guest waits at most.
long long robotPostMilliseconds();

// Once the mail or a robot has delivered, the channels still going (robots
// still posting, a mail server still answering) get this long from that first
// delivery before the guest's success prompt shows; they finish behind it,
// each within its own bound (robotPostMilliseconds, the mail session's).
constexpr long long kRobotGraceMilliseconds = 2500;

// The notice of a guest's message. screenshotByMail: a screenshot was made
// and goes with the mail being sent (the notice then says "截图见邮件").
notify::Notice guestNotice(const rt::Text& cafe, const rt::Text& seat, const GuestInputs& inputs,
                           const rt::Text& time, bool screenshotByMail);

// The send log's lines for the robots of one send, each starting with the
// indent and ending with CR LF: the file's state and how many robots were
// posted to (one result a robot: the file's robots may be gone by then), one
// line a robot (kind and host, HTTP status, errcode/code, errmsg/msg, ms;
// never the address or the secret) and a hint for each that failed; when the
// mail failed and a robot delivered, that the guest was told of success for
// the robot's sake. "" when there is no inc\notify.db.
rt::Text formatRobotLog(const notify::RobotFile& file, const std::vector<notify::RobotResult>& results,
                        bool mailSent, const rt::Text& indent);

// The robots of one send.
class SendRobots {
 public:
  // Reads <programFolder>\inc\notify.db.
  explicit SendRobots(const rt::Text& programFolder);
  // Starts every robot's post and returns at once (nothing to do without
  // robots). ended, when given, is called from a post's thread as each post
  // ends (notify::RobotPosting::start).
  void start(const notify::Notice& notice, const rt::Text& caFile, rt::Deadline deadline,
             std::function<void()> ended = nullptr);
  // True when no post is running (at once without robots).
  bool ended();
  // How many robots were posted to.
  std::size_t count() const { return posted_; }
  // When the first robot delivered; false when none has.
  bool firstDelivery(rt::Clock::time_point* at);
  // Waits for every post (each ends by the deadline); true when one delivered.
  bool finish();
  // formatRobotLog of this send (after finish).
  rt::Text logLines(bool mailSent, const rt::Text& indent) const;
  // The line that stands for the robots' lines in a record written while
  // they still post: how many, and that their results follow in a record
  // of their own (formatLateRobots). "" when there is no inc\notify.db.
  rt::Text stillPostingLine(const rt::Text& indent) const;

 private:
  notify::RobotFile file_;
  // Holds its own copies of the addresses and secrets: gone once the posts have ended.
  std::unique_ptr<notify::RobotPosting> posting_;
  std::size_t posted_ = 0;
  std::vector<notify::RobotResult> results_;
};

}  // namespace guest
