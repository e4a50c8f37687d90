// Posting a notice to the operator's robots: every robot at the same time,
// each on a thread of its own, all within one deadline (the send's), so that
// the robots go out while the mail is sent, not after it. Each robot's post
// is made once; when a DingTalk or Feishu robot refuses the signature's time
// and its reply's Date header shows this computer's clock is off, it is
// signed once more with the server's time and posted again. Nothing is
// retried beyond that.
//
// Wiring into a send:
//   notify::RobotFile file = notify::readRobotFile(rt::runDirectory());
//   notify::RobotPosting robots;
//   robots.start(file.robots, notice, trust, deadline);   // returns at once
//   ... the mail ...
//   std::vector<notify::RobotResult> results = robots.wait();
//   delivered = mailSent || notify::anyDelivered(results);
//   log << notify::formatRobotResults(results, "  ");    (robot_report.h)
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mail/certificate_trust.h"
#include "notify/robot_file.h"
#include "notify/robot_notice.h"
#include "notify/robot_post.h"
#include "notify/robot_reply.h"
#include "notify/webhook_address.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace notify {

// Where a robot's post stopped.
enum class PostFailure {
  None,          // delivered
  BadAddress,    // the address is no usable https:// address
  NoLibrary,     // libcurl (or libcrypto) cannot be used
  NoSignature,   // the signature or the body could not be made
  Connection,    // no connection, no TLS, or the connection broke
  Certificate,   // the server's certificate was refused
  TimedOut,      // no reply by the deadline
  Refused,       // the robot answered and did not take it (refusal tells why)
};
const char* postFailureName(PostFailure failure);

// One robot's result, for the send log, the settings check and the guest's
// prompt. Nothing of the address but its host, nothing of the secret: texts
// from the server or from libcurl have any part of them replaced by "***"
// (withoutKeys), and their control characters written out ("\r\n"), so that
// they stay on the line they are shown on.
struct RobotResult {
  std::size_t number = 0;     // 1-based, in notify.db's order
  RobotKind kind = RobotKind::Generic;
  rt::Text host;
  bool delivered = false;
  PostFailure failure = PostFailure::None;
  Refusal refusal = Refusal::None;   // when failure is Refused
  long httpStatus = 0;               // of the last reply; 0: none came
  bool hasCode = false;              // errcode / code of the last reply
  long long code = 0;
  rt::Text message;                  // errmsg / msg of the last reply
  // A reply this program cannot read and that holds no errmsg / msg (an
  // HTML page, words of another shape; Refusal::Unrecognised): its first 200
  // characters, "…" after them when there were more.
  rt::Text replyExcerpt;
  bool timeMayBeRefused = false;     // the last reply may be refusing the signature's time
  rt::Text detail;                   // why, when no reply came
  bool signedWithSecret = false;
  bool secretUnused = false;         // a secret was given for a kind that signs nothing
  int attempts = 0;                  // 2: signed once more with the server's time
  rt::Text firstAttempt;             // the first reply, when there was a second attempt
  bool hasClockOffset = false;       // a reply's Date header was read
  long long clockOffsetSeconds = 0;  // the server's time minus this computer's
  mail::TrustVerdict trust;          // the certificate check, when the handshake got there
  long long milliseconds = 0;        // both attempts
};

bool anyDelivered(const std::vector<RobotResult>& results);

// A reply's clock is taken as differing from this computer's beyond this.
inline constexpr long long kClockSlackSeconds = 60;

class RobotPosting {
 public:
  RobotPosting() = default;
  // Waits for the posts still running (each ends by its deadline).
  ~RobotPosting();
  RobotPosting(const RobotPosting&) = delete;
  RobotPosting& operator=(const RobotPosting&) = delete;

  // Starts posting the notice to each robot (copied) and returns at once.
  // Once only for each value. ended, when given, is called on the post's
  // thread each time a post has ended (after its result is in, outside
  // every lock of this value): a caller that waits for the robots and
  // something else together wakes on it.
  void start(const std::vector<RobotSetting>& robots, const Notice& notice, const TrustOptions& trust,
             rt::Deadline deadline, std::function<void()> ended = nullptr);
  // Waits for every post and gives the results in the robots' order
  // (none for no robots).
  std::vector<RobotResult> wait();
  // Waits until a post has delivered or every post has ended (each ends by
  // its deadline); true when one delivered.
  bool waitForDelivery();
  // Waits until every post has ended or `until` has come; true when all have ended.
  bool waitUntil(rt::Deadline until);
  // When the first post delivered; false when none has (yet).
  bool firstDelivery(rt::Clock::time_point* at);
  // True when every post has ended (at once, without waiting).
  bool ended();

 private:
  void run(std::size_t index);

  std::vector<RobotSetting> robots_;
  Notice notice_;
  TrustOptions trust_;
  rt::Deadline deadline_{};
  std::function<void()> ended_;
  std::vector<RobotResult> results_;
  std::vector<std::thread> threads_;
  // What the waits look at: how many posts have ended, when the first delivered.
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  bool delivered_ = false;
  rt::Clock::time_point firstDelivery_{};
};

// start and wait in one.
std::vector<RobotResult> postNotice(const std::vector<RobotSetting>& robots, const Notice& notice,
                                    const TrustOptions& trust, rt::Deadline deadline);

// One robot's post on the calling thread (what each thread of RobotPosting runs).
RobotResult postToRobot(const RobotSetting& robot, std::size_t number, const Notice& notice,
                        const TrustOptions& trust, rt::Deadline deadline);

// The text with every part of the robot's address that may be its key (the
// whole address, its path and query, each path segment and query value of 8
// characters or more, the secret) replaced by "***": in upper or lower case,
// as written in the address, decoded from its %XX escapes, or escaped.
rt::Text withoutKeys(const rt::Text& text, const RobotSetting& robot);

}  // namespace notify
