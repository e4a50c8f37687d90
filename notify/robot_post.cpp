#include "notify/robot_post.h"

#include <string>

#include "notify/robot_trust.h"
#include "runtime/files.h"

namespace notify {
namespace {

constexpr std::size_t kMostBodyBytes = 64 * 1024;

struct Received {
  rt::Text body;
  rt::Text date;
};

std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* user) {
  Received* r = static_cast<Received*>(user);
  const std::size_t n = size * count;
  if (r->body.size() < kMostBodyBytes) r->body.append(data, n < kMostBodyBytes - r->body.size() ? n : kMostBodyBytes - r->body.size());
  return n;
}

bool startsWithIgnoringCase(const rt::Text& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// One header line at a time, the status line of each reply included.
std::size_t takeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Received* r = static_cast<Received*>(user);
  const std::size_t n = size * count;
  rt::Text line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (startsWithIgnoringCase(line, "http/")) {
    r->date.clear();  // a new reply
  } else if (startsWithIgnoringCase(line, "date:")) {
    const std::size_t value = line.find_first_not_of(" \t", 5);
    r->date = value == rt::Text::npos ? rt::Text() : line.substr(value);
  }
  return n;
}

long millisecondsLeft(rt::Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - rt::Clock::now()).count();
  return left <= 0 ? 0 : left > 0x7fffffff ? 0x7fffffff : static_cast<long>(left);
}

// A curl handle and the header list, freed with it.
class Transfer {
 public:
  explicit Transfer(const curl::Api& api) : api_(api), easy_(api.easy_init()) {}
  ~Transfer() {
    if (easy_) api_.easy_cleanup(easy_);
    if (headers_) api_.slist_free_all(headers_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  curl::Easy* easy() const { return easy_; }
  bool addHeader(const char* line) {
    curl::Slist* grown = api_.slist_append(headers_, line);
    if (!grown) return false;
    headers_ = grown;
    return true;
  }
  curl::Slist* headers() const { return headers_; }

 private:
  const curl::Api& api_;
  curl::Easy* easy_;
  curl::Slist* headers_ = nullptr;
};

}  // namespace

TrustOptions programTrust(const rt::Text& caFile) { return {caFile, mail::programRootBundle()}; }

HttpExchange postJson(const curl::Api& api, const rt::Text& url, const rt::Text& host, const rt::Text& body,
                      const TrustOptions& trust, rt::Deadline deadline) {
  HttpExchange x;
  const rt::Clock::time_point started = rt::Clock::now();
  auto finish = [&]() -> HttpExchange& {
    x.milliseconds = rt::millisecondsSince(started);
    return x;
  };
  const long left = millisecondsLeft(deadline);
  if (left == 0) {
    x.timedOut = true;
    x.curlCode = curl::kOperationTimedOut;
    x.failure = "no time left";
    return finish();
  }
  Transfer t(api);
  // "Expect:" keeps libcurl from waiting for a "100 Continue" first.
  if (!t.easy() || !t.addHeader("Content-Type: application/json; charset=utf-8") || !t.addHeader("Expect:")) {
    x.failure = "cannot set up the transfer";
    return finish();
  }
  Received received;
  TrustHook hook;
  hook.settings.serverName = host;
  hook.settings.trustFile = trust.trustFile;
  hook.settings.rootBundle = trust.rootBundle;
  hook.deadline = deadline;
  char error[curl::kErrorSize] = {};

  curl::Easy* e = t.easy();
  const curl::WriteCallback bodyCallback = &takeBody;
  const curl::WriteCallback headerCallback = &takeHeader;
  const curl::SslContextCallback contextCallback = &installTrustHook;
  int setup = api.easy_setopt(e, curl::kOptUrl, url.c_str());
  auto set = [&](int code) {
    if (setup == curl::kOk) setup = code;
  };
  set(api.easy_setopt(e, curl::kOptProtocolsStr, "https"));
  set(api.easy_setopt(e, curl::kOptRedirProtocolsStr, "https"));
  set(api.easy_setopt(e, curl::kOptFollowLocation, 0L));
  set(api.easy_setopt(e, curl::kOptNoSignal, 1L));
  set(api.easy_setopt(e, curl::kOptHttpVersion, curl::kHttpVersion11));
  set(api.easy_setopt(e, curl::kOptSslVersion, curl::kSslVersionTls12));
  set(api.easy_setopt(e, curl::kOptSslVerifyPeer, 1L));
  set(api.easy_setopt(e, curl::kOptSslVerifyHost, 2L));
  set(api.easy_setopt(e, curl::kOptSslCtxFunction, contextCallback));
  set(api.easy_setopt(e, curl::kOptSslCtxData, static_cast<void*>(&hook)));
  set(api.easy_setopt(e, curl::kOptPost, 1L));
  set(api.easy_setopt(e, curl::kOptPostFields, body.data()));
  set(api.easy_setopt(e, curl::kOptPostFieldSize, static_cast<long>(body.size())));
  set(api.easy_setopt(e, curl::kOptHttpHeader, t.headers()));
  set(api.easy_setopt(e, curl::kOptWriteFunction, bodyCallback));
  set(api.easy_setopt(e, curl::kOptWriteData, static_cast<void*>(&received)));
  set(api.easy_setopt(e, curl::kOptHeaderFunction, headerCallback));
  set(api.easy_setopt(e, curl::kOptHeaderData, static_cast<void*>(&received)));
  set(api.easy_setopt(e, curl::kOptErrorBuffer, error));
  set(api.easy_setopt(e, curl::kOptTimeoutMs, left));
  // A host that does not answer (a firewall dropping the port) costs the
  // connection's own share, not the whole of the time left.
  set(api.easy_setopt(e, curl::kOptConnectTimeoutMs, left < kConnectMilliseconds ? left : kConnectMilliseconds));
  set(api.easy_setopt(e, curl::kOptUserAgent, "Quillpost"));
  // No proxy, whatever the environment says (libcurl.dll is built without
  // proxies; a system libcurl may have them).
  const int noProxy = api.easy_setopt(e, curl::kOptProxy, "");
  if (noProxy != curl::kOk && noProxy != curl::kNotBuiltIn && noProxy != 48 /* CURLE_UNKNOWN_OPTION */) set(noProxy);
  if (setup != curl::kOk) {
    x.curlCode = setup;
    x.failure = rt::Text("cannot set up the transfer: ") + api.easy_strerror(setup);
    return finish();
  }

  const int code = api.easy_perform(e);
  x.curlCode = code;
  x.certificateChecked = hook.checked;
  x.trust = hook.verdict;
  long status = 0;
  api.easy_getinfo(e, curl::kInfoResponseCode, &status);
  if (code == curl::kOk && status > 0) {
    x.answered = true;
    x.status = status;
    x.body = std::move(received.body);
    x.date = received.date;
    return finish();
  }
  x.timedOut = code == curl::kOperationTimedOut;
  x.certificateRefused = hook.checked && hook.verdict.source == mail::TrustSource::None;
  x.failure = error[0] ? rt::Text(error) : rt::Text(api.easy_strerror(code));
  if (x.certificateRefused) x.failure = "certificate not accepted: " + hook.verdict.refusal;
  return finish();
}

}  // namespace notify
