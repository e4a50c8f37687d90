#include "notify/robot_reply.h"

#include "notify/json.h"

namespace notify {
namespace {

rt::Text lowered(rt::Text text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool has(const rt::Text& text, const char* part) { return text.find(part) != rt::Text::npos; }

// By the words, for the codes that name several causes (DingTalk's 310000)
// and for codes this table does not know.
Refusal refusalByWords(const rt::Text& words, bool* timeMayBeRefused) {
  const rt::Text w = lowered(words);
  if (has(w, "keyword") || has(w, "key words")) return Refusal::KeywordMissing;
  if (has(w, "whitelist") || has(w, "ip not allowed") || has(w, "not allow to access from your ip"))
    return Refusal::IpNotAllowed;
  if (has(w, "timestamp")) {
    *timeMayBeRefused = true;
    return Refusal::SignatureRefused;
  }
  if (has(w, "sign")) return Refusal::SignatureRefused;
  if (has(w, "too fast") || has(w, "freq") || has(w, "frequency") || has(w, "rate limit"))
    return Refusal::RateLimited;
  if (has(w, "token") || has(w, "invalid webhook") || has(w, "webhook url")) return Refusal::InvalidKey;
  return Refusal::Unrecognised;
}

Refusal weComRefusal(long long code, const rt::Text& words, bool* timeMayBeRefused) {
  switch (code) {
    case 93000:  // invalid webhook url
    case 40001:
    case 40014:
    case 42001:
      return Refusal::InvalidKey;
    case 45009:  // api freq out of limit
      return Refusal::RateLimited;
    case 60020:  // not allow to access from your ip
      return Refusal::IpNotAllowed;
    default:
      return refusalByWords(words, timeMayBeRefused);
  }
}

Refusal dingTalkRefusal(long long code, const rt::Text& words, bool* timeMayBeRefused) {
  switch (code) {
    case 300001:  // token is not exist
    case 300005:
    case 400013:
      return Refusal::InvalidKey;
    case 130101:  // send too fast, exceed 20 times per minute
      return Refusal::RateLimited;
    default:  // 310000: keywords, IP allow list, signature or its time, told by the words
      return refusalByWords(words, timeMayBeRefused);
  }
}

Refusal feishuRefusal(long long code, const rt::Text& words, bool* timeMayBeRefused) {
  switch (code) {
    case 19001:  // param invalid: incoming webhook access token invalid
      return Refusal::InvalidKey;
    case 19021:  // sign match fail or timestamp is not within one hour from current time
      *timeMayBeRefused = true;
      return Refusal::SignatureRefused;
    case 19022:  // Ip Not Allowed
      return Refusal::IpNotAllowed;
    case 19024:  // Key Words Not Found
      return Refusal::KeywordMissing;
    case 11232:  // frequency limited
      return Refusal::RateLimited;
    default:
      return refusalByWords(words, timeMayBeRefused);
  }
}

}  // namespace

const char* refusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::None: return "无";
    case Refusal::InvalidKey: return "地址无效";
    case Refusal::IpNotAllowed: return "IP 不在白名单";
    case Refusal::SignatureRefused: return "签名被拒绝";
    case Refusal::KeywordMissing: return "缺少关键词";
    case Refusal::RateLimited: return "发送太频繁";
    case Refusal::ServerError: return "服务器出错";
    case Refusal::HttpStatus: return "HTTP 状态";
    default: return "无法识别的回复";
  }
}

ReplyReading readReply(RobotKind kind, long httpStatus, const rt::Text& body) {
  ReplyReading r;
  const bool success = httpStatus >= 200 && httpStatus <= 299;
  const json::Members members = json::decodeMembers(body);
  const char* codeKey = "errcode";
  const char* messageKey = "errmsg";
  if (kind == RobotKind::Feishu || kind == RobotKind::Lark) {
    const bool older = !members.numbers.count("code") && members.numbers.count("StatusCode");
    codeKey = older ? "StatusCode" : "code";
    messageKey = older ? "StatusMessage" : "msg";
  }
  if (kind != RobotKind::Generic) {
    if (const auto c = members.numbers.find(codeKey); c != members.numbers.end()) {
      r.hasCode = true;
      r.code = c->second;
    }
    if (const auto m = members.texts.find(messageKey); m != members.texts.end()) r.message = m->second;
  }

  if (kind == RobotKind::Generic) {
    r.delivered = success;
  } else if (success && r.hasCode && r.code == 0) {
    r.delivered = true;
  } else if (r.hasCode && r.code != 0) {
    switch (kind) {
      case RobotKind::WeCom: r.refusal = weComRefusal(r.code, r.message, &r.timeMayBeRefused); break;
      case RobotKind::DingTalk: r.refusal = dingTalkRefusal(r.code, r.message, &r.timeMayBeRefused); break;
      default: r.refusal = feishuRefusal(r.code, r.message, &r.timeMayBeRefused); break;
    }
  }
  if (!r.delivered && (r.refusal == Refusal::None || r.refusal == Refusal::Unrecognised)) {
    if (httpStatus >= 500)
      r.refusal = Refusal::ServerError;
    else if (httpStatus == 429)
      r.refusal = Refusal::RateLimited;
    else if (!success)
      r.refusal = Refusal::HttpStatus;
    else
      r.refusal = Refusal::Unrecognised;
  }
  return r;
}

}  // namespace notify
