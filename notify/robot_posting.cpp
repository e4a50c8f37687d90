#include "notify/robot_posting.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "notify/curl_api.h"
#include "notify/robot_request.h"
#include "runtime/secret_wipe.h"

namespace notify {
namespace {

long long unixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void replaceAll(rt::Text& text, const rt::Text& part) {
  if (part.empty()) return;
  for (std::size_t at = text.find(part); at != rt::Text::npos; at = text.find(part, at + 3))
    text.replace(at, part.size(), "***");
}

// The reply's words for the log: "HTTP 200，errcode 310000：invalid timestamp".
rt::Text replyWords(long status, bool hasCode, long long code, const rt::Text& message, RobotKind kind) {
  rt::Text text = "HTTP " + std::to_string(status);
  if (hasCode) {
    const bool feishu = kind == RobotKind::Feishu || kind == RobotKind::Lark;
    text += rt::Text("，") + (feishu ? "code " : "errcode ") + std::to_string(code);
  }
  if (!message.empty()) text += "：" + message;
  return text;
}

// Fills the result from one exchange and its reading.
void takeExchange(RobotResult& r, const HttpExchange& x, const ReplyReading& reading, const RobotSetting& robot) {
  r.trust = x.trust;
  if (!x.answered) {
    r.delivered = false;
    r.failure = x.certificateRefused ? PostFailure::Certificate
                : x.timedOut         ? PostFailure::TimedOut
                                     : PostFailure::Connection;
    r.httpStatus = 0;
    r.hasCode = false;
    r.timeMayBeRefused = false;
    r.message.clear();
    r.detail = withoutKeys(x.failure, robot);
    return;
  }
  r.httpStatus = x.status;
  r.hasCode = reading.hasCode;
  r.code = reading.code;
  r.message = withoutKeys(reading.message, robot);
  r.delivered = reading.delivered;
  r.failure = reading.delivered ? PostFailure::None : PostFailure::Refused;
  r.refusal = reading.refusal;
  r.timeMayBeRefused = reading.timeMayBeRefused;
  r.detail.clear();
}

}  // namespace

const char* postFailureName(PostFailure failure) {
  switch (failure) {
    case PostFailure::None: return "已送达";
    case PostFailure::BadAddress: return "地址不可用";
    case PostFailure::NoLibrary: return "缺少组件";
    case PostFailure::NoSignature: return "无法签名";
    case PostFailure::Connection: return "连接失败";
    case PostFailure::Certificate: return "证书被拒绝";
    case PostFailure::TimedOut: return "超时";
    default: return "被机器人拒绝";
  }
}

bool anyDelivered(const std::vector<RobotResult>& results) {
  for (const RobotResult& r : results)
    if (r.delivered) return true;
  return false;
}

rt::Text withoutKeys(const rt::Text& text, const RobotSetting& robot) {
  rt::Text out = text;
  if (out.empty()) return out;
  const Webhook w = parseWebhook(robot.address);
  replaceAll(out, robot.address);
  replaceAll(out, w.address);
  if (!robot.secret.empty()) replaceAll(out, robot.secret);
  if (!w.valid) return out;
  // After the host: the path and the query, then each piece of them long
  // enough to be a key or a token.
  const std::size_t hostEnd = w.address.find(w.path, w.address.find("://") + 3);
  if (hostEnd != rt::Text::npos && w.path != "/") replaceAll(out, w.address.substr(hostEnd));
  rt::Text pieces = w.address.substr(w.address.find("://") + 3);
  for (char& c : pieces)
    if (c == '/' || c == '?' || c == '&' || c == '=') c = ' ';
  std::size_t at = 0;
  while (at < pieces.size()) {
    std::size_t end = pieces.find(' ', at);
    if (end == rt::Text::npos) end = pieces.size();
    const rt::Text piece = pieces.substr(at, end - at);
    if (piece.size() >= 8 && piece != w.host && piece.find('.') == rt::Text::npos) replaceAll(out, piece);
    at = end + 1;
  }
  return out;
}

RobotResult postToRobot(const RobotSetting& robot, std::size_t number, const Notice& notice,
                        const TrustOptions& trust, rt::Deadline deadline) {
  RobotResult r;
  r.number = number;
  const rt::Clock::time_point started = rt::Clock::now();
  auto done = [&]() -> RobotResult& {
    r.milliseconds = rt::millisecondsSince(started);
    return r;
  };
  const Webhook webhook = parseWebhook(robot.address);
  r.kind = webhook.kind;
  r.host = webhook.host;
  r.secretUnused = !robot.secret.empty() && !robotTakesSecret(webhook.kind);
  if (!webhook.valid) {
    r.failure = PostFailure::BadAddress;
    r.detail = webhook.problem;
    return done();
  }
  rt::Text why;
  const curl::Api* api = curl::api(&why);
  if (!api) {
    r.failure = PostFailure::NoLibrary;
    r.detail = why;
    return done();
  }

  long long signedAt = unixMilliseconds();
  RobotRequest request = robotRequest(webhook, robot.secret, notice, signedAt);
  if (!request.ok) {
    r.failure = PostFailure::NoSignature;
    r.detail = request.problem;
    return done();
  }
  r.signedWithSecret = request.signedWithSecret;
  r.attempts = 1;
  HttpExchange x = postJson(*api, request.url, webhook.host, request.body, trust, deadline);
  rt::Clock::time_point replied = rt::Clock::now();
  ReplyReading reading = readReply(webhook.kind, x.status, x.body);
  takeExchange(r, x, reading, robot);

  long long serverSeconds = -1;
  if (x.answered && !x.date.empty()) {
    const std::time_t t = api->getdate(x.date.c_str(), nullptr);
    if (t > 0) {
      serverSeconds = static_cast<long long>(t);
      r.hasClockOffset = true;
      r.clockOffsetSeconds = serverSeconds - signedAt / 1000;
    }
  }
  // The time refused, the server's clock known and far from ours: once more
  // with the server's time (its Date plus what passed since it came).
  const long long offset = r.clockOffsetSeconds < 0 ? -r.clockOffsetSeconds : r.clockOffsetSeconds;
  if (!r.delivered && reading.timeMayBeRefused && request.signedWithSecret && serverSeconds > 0 &&
      offset > kClockSlackSeconds && rt::Clock::now() < deadline) {
    r.firstAttempt = replyWords(r.httpStatus, r.hasCode, r.code, r.message, r.kind);
    signedAt = serverSeconds * 1000 + rt::millisecondsSince(replied);
    request = robotRequest(webhook, robot.secret, notice, signedAt);
    if (request.ok) {
      r.attempts = 2;
      x = postJson(*api, request.url, webhook.host, request.body, trust, deadline);
      reading = readReply(webhook.kind, x.status, x.body);
      takeExchange(r, x, reading, robot);
    }
  }
  rt::wipeText(request.url);
  return done();
}

RobotPosting::~RobotPosting() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void RobotPosting::start(const std::vector<RobotSetting>& robots, const Notice& notice, const TrustOptions& trust,
                         rt::Deadline deadline, std::function<void()> ended) {
  if (!threads_.empty() || !results_.empty()) return;
  ended_ = std::move(ended);
  robots_ = robots;
  notice_ = notice;
  trust_ = trust;
  deadline_ = deadline;
  results_.resize(robots_.size());
  for (std::size_t i = 0; i < robots_.size(); ++i) {
    try {
      {
        std::lock_guard<std::mutex> lock(lock_);
        ++running_;
      }
      threads_.emplace_back(&RobotPosting::run, this, i);
    } catch (const std::system_error&) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        --running_;
      }
      RobotResult& r = results_[i];
      r.number = i + 1;
      const Webhook w = parseWebhook(robots_[i].address);
      r.kind = w.kind;
      r.host = w.host;
      r.failure = PostFailure::Connection;
      r.detail = "无法启动发送线程";
    }
  }
}

void RobotPosting::run(std::size_t index) {
  RobotResult result = postToRobot(robots_[index], index + 1, notice_, trust_, deadline_);
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (result.delivered && !delivered_) {
      delivered_ = true;
      firstDelivery_ = rt::Clock::now();
    }
    results_[index] = std::move(result);
    --running_;
    changed_.notify_all();
  }
  if (ended_) ended_();
}

bool RobotPosting::ended() {
  std::lock_guard<std::mutex> lock(lock_);
  return running_ == 0;
}

bool RobotPosting::waitForDelivery() {
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [this] { return delivered_ || running_ == 0; });
  return delivered_;
}

bool RobotPosting::waitUntil(rt::Deadline until) {
  std::unique_lock<std::mutex> lock(lock_);
  return changed_.wait_until(lock, until, [this] { return running_ == 0; });
}

bool RobotPosting::firstDelivery(rt::Clock::time_point* at) {
  std::lock_guard<std::mutex> lock(lock_);
  if (delivered_) *at = firstDelivery_;
  return delivered_;
}

std::vector<RobotResult> RobotPosting::wait() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  return results_;
}

std::vector<RobotResult> postNotice(const std::vector<RobotSetting>& robots, const Notice& notice,
                                    const TrustOptions& trust, rt::Deadline deadline) {
  RobotPosting posting;
  posting.start(robots, notice, trust, deadline);
  return posting.wait();
}

}  // namespace notify
