#include "notify/robot_request.h"

#include <new>
#include <string>

#include "notify/json.h"
#include "notify/robot_signature.h"

namespace notify {
namespace {

// DingTalk and Feishu take about 20 KB of request; the text keeps well below,
// leaving room for the JSON's escapes.
constexpr std::size_t kWeComLimit = 2048;
constexpr std::size_t kDingTalkLimit = 15000;
constexpr std::size_t kFeishuLimit = 15000;

}  // namespace

std::size_t textLimit(RobotKind kind) {
  switch (kind) {
    case RobotKind::WeCom: return kWeComLimit;
    case RobotKind::DingTalk: return kDingTalkLimit;
    case RobotKind::Feishu:
    case RobotKind::Lark: return kFeishuLimit;
    default: return 0;
  }
}

RobotRequest robotRequest(const Webhook& webhook, const rt::Text& secret, const Notice& notice,
                          long long unixMilliseconds) {
  RobotRequest r;
  if (!webhook.valid) {
    r.problem = webhook.problem;
    return r;
  }
  const bool sign = robotTakesSecret(webhook.kind) && !secret.empty();
  // Room for the signature's part too: a text that grows would leave a copy
  // of the address (and so of its key) behind.
  r.url.reserve(webhook.address.size() + 128);
  r.url = webhook.address;
  json::Object body;
  switch (webhook.kind) {
    case RobotKind::WeCom:
    case RobotKind::DingTalk:
      body = json::Object{{"msgtype", "text"}, {"text", json::Object{{"content", noticeText(notice, textLimit(webhook.kind))}}}};
      if (sign) {
        const rt::Text value = dingTalkSign(secret, unixMilliseconds);
        if (value.empty()) {
          r.problem = "无法计算钉钉机器人的签名（libcrypto 不可用）";
          return r;
        }
        r.url += (r.url.find('?') == rt::Text::npos ? "?" : "&");
        r.url += "timestamp=" + std::to_string(unixMilliseconds) + "&sign=" + value;
      }
      break;
    case RobotKind::Feishu:
    case RobotKind::Lark:
      body = json::Object{{"msg_type", "text"}, {"content", json::Object{{"text", noticeText(notice, textLimit(webhook.kind))}}}};
      if (sign) {
        const long long seconds = unixMilliseconds / 1000;
        const rt::Text value = feishuSign(secret, seconds);
        if (value.empty()) {
          r.problem = "无法计算飞书机器人的签名（libcrypto 不可用）";
          return r;
        }
        body.add("timestamp", std::to_string(seconds));
        body.add("sign", value);
      }
      break;
    default:
      body = json::Object{{"seat", notice.seat},       {"cafe", notice.cafe},       {"name", notice.name},
                          {"contact", notice.contact}, {"type", notice.type},       {"message", notice.message},
                          {"time", notice.time}};
      break;
  }
  if (!json::encode(body, &r.body)) {
    r.problem = "无法生成通知的 JSON";
    return r;
  }
  r.signedWithSecret = sign;
  r.ok = true;
  return r;
}

}  // namespace notify
