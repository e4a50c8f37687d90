#include "notify/robot_posting.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "notify/curl_api.h"
#include "notify/robot_request.h"
#include "notify/robot_signature.h"
#include "runtime/escaped_controls.h"
#include "runtime/secret_wipe.h"
#include "runtime/text_encoding.h"
#include "sendlog/send_log_record.h"

namespace notify {
namespace {

long long unixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every copy of the key in the text, in upper or lower case, becomes "***".
void blankOut(rt::Text& text, const rt::Text& key) {
  if (key.empty() || key.size() > text.size()) return;
  auto sameAt = [&](std::size_t at) {
    for (std::size_t i = 0; i < key.size(); ++i)
      if (lower(text[at + i]) != lower(key[i])) return false;
    return true;
  };
  for (std::size_t at = 0; at + key.size() <= text.size();) {
    if (sameAt(at)) {
      text.replace(at, key.size(), "***");
      at += 3;
    } else {
      ++at;
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%2B" and the like as the bytes they stand for.
rt::Text percentDecoded(const rt::Text& text) {
  rt::Text out;
  out.reserve(text.size());  // no copy left behind by growing
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The parts of the address after its host that may be its key: the path and
// the query whole, each path segment and each query value long enough to be a
// key or a token. Each is made once, in the list (which the caller wipes).
std::vector<rt::Text> keyParts(const Webhook& w) {
  std::vector<rt::Text> parts;
  const std::size_t authority = w.address.find("://");
  const std::size_t tail = authority == rt::Text::npos ? rt::Text::npos : w.address.find_first_of("/?", authority + 3);
  if (tail == rt::Text::npos) return parts;
  const std::size_t size = w.address.size();
  // Room for every piece at once (each at least 8 bytes), so that no piece is
  // moved and left behind in memory the list gave back.
  parts.reserve(3 + (size - tail) / 8);
  if (w.address.compare(tail, rt::Text::npos, "/") != 0) parts.emplace_back(w.address, tail);
  const std::size_t query = std::min(w.address.find('?', tail), size);
  // The pieces of [begin, end) between separators; of a query's name=value, the value.
  auto addPieces = [&](std::size_t begin, std::size_t end, char separator, bool values) {
    for (std::size_t at = begin; at < end;) {
      const std::size_t stop = std::min(w.address.find(separator, at), end);
      std::size_t from = at;
      if (values)
        if (const std::size_t equals = w.address.find('=', at); equals < stop) from = equals + 1;
      if (stop - from >= 8) parts.emplace_back(w.address, from, stop - from);
      at = stop + 1;
    }
  };
  addPieces(tail, query, '/', false);
  if (query < size) addPieces(query + 1, size, '&', true);
  return parts;
}

// The reply's first characters, as the log shows them: the keys blanked (in
// the whole reply, before it is cut), at most kExcerptCharacters characters
// (a byte sequence that is no UTF-8 counts as one, shown as U+FFFD), control
// characters written out, "…" when it was cut.
constexpr std::size_t kExcerptCharacters = 200;

rt::Text replyExcerpt(const rt::Text& body, const RobotSetting& robot, const std::vector<rt::Text>& guestTexts) {
  rt::Text text = rt::validUtf8(sendlog::withoutGuestTexts(withoutKeys(body, robot), guestTexts));
  std::size_t end = 0, characters = 0;
  while (end < text.size() && characters < kExcerptCharacters) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  const bool cut = end < text.size();
  text.resize(end);
  return rt::escapedControls(text) + (cut ? "…" : "");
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

// Fills the result from one exchange and its reading. The robot's words may
// quote the guest's: they are blanked first, before anything is cut or
// written out, so that every form of them is still found.
void takeExchange(RobotResult& r, const HttpExchange& x, const ReplyReading& reading, const RobotSetting& robot,
                  const std::vector<rt::Text>& guestTexts) {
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
    r.replyExcerpt.clear();
    r.detail = rt::escapedControls(withoutKeys(x.failure, robot));
    return;
  }
  r.httpStatus = x.status;
  r.hasCode = reading.hasCode;
  r.code = reading.code;
  r.message = rt::escapedControls(sendlog::withoutGuestTexts(withoutKeys(reading.message, robot), guestTexts));
  // A reply this program cannot read (an HTML page, words of another shape):
  // its own first words, which the hint points the operator to.
  r.replyExcerpt = reading.refusal == Refusal::Unrecognised && reading.message.empty() ? replyExcerpt(x.body, robot, guestTexts)
                                                                                       : rt::Text();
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
  std::vector<rt::Text> parts = w.valid ? keyParts(w) : std::vector<rt::Text>();
  // Room for every form at once: a list that grows would leave copies behind.
  std::vector<rt::Text> keys;
  keys.reserve(3 * (parts.size() + 3));
  keys.push_back(robot.address);
  keys.push_back(w.address);
  keys.push_back(robot.secret);
  for (rt::Text& part : parts) keys.push_back(std::move(part));
  for (rt::Text& part : parts) rt::wipeText(part);
  // As a server may quote them: decoded from the address's %XX escapes, or
  // with escapes of its own.
  const std::size_t given = keys.size();
  for (std::size_t i = 0; i < given; ++i) {
    keys.push_back(percentDecoded(keys[i]));
    keys.push_back(urlEncode(keys[i]));
  }
  // The longest first, so that a whole key goes before its parts (the keys
  // stay where they are: no copy of one is moved about).
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a].size() > keys[b].size(); });
  for (const std::size_t i : order) blankOut(out, keys[i]);
  for (rt::Text& key : keys) rt::wipeText(key);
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
  const std::vector<rt::Text> guestTexts = {notice.name, notice.contact, notice.message};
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
    // One line: the probe names each library on a line of its own.
    for (std::size_t at = why.find("\r\n"); at != rt::Text::npos; at = why.find("\r\n", at)) why.replace(at, 2, "；");
    r.detail = why;
    return done();
  }

  long long signedAt = unixMilliseconds();
  RobotRequest request = robotRequest(webhook, robot.secret, notice, signedAt);
  if (!request.ok) {
    r.failure = PostFailure::NoSignature;
    r.detail = request.problem;
    rt::wipeText(request.url);  // the address: it holds the key
    return done();
  }
  r.signedWithSecret = request.signedWithSecret;
  r.attempts = 1;
  HttpExchange x = postJson(*api, request.url, webhook.host, request.body, trust, deadline);
  rt::Clock::time_point replied = rt::Clock::now();
  ReplyReading reading = readReply(webhook.kind, x.status, x.body);
  takeExchange(r, x, reading, robot, guestTexts);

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
    // The first request's address holds the key: gone before the second's takes its place.
    rt::wipeText(request.url);
    request = robotRequest(webhook, robot.secret, notice, signedAt);
    if (request.ok) {
      r.attempts = 2;
      x = postJson(*api, request.url, webhook.host, request.body, trust, deadline);
      reading = readReply(webhook.kind, x.status, x.body);
      takeExchange(r, x, reading, robot, guestTexts);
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
