// A robot's webhook address and what kind of robot it belongs to. The robot
// is known by its address alone:
//   https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=...   WeCom (企业微信)
//   https://oapi.dingtalk.com/robot/send?access_token=...      DingTalk (钉钉)
//   https://open.feishu.cn/open-apis/bot/v2/hook/...           Feishu (飞书)
//   https://open.larksuite.com/open-apis/bot/v2/hook/...       Lark
//   any other https:// address                                 a plain JSON object
// Only https:// is accepted. The address is itself a key (whoever holds it
// can post to the group): only its host ever goes into a log or a report.
#pragma once
#include "runtime/text.h"

namespace notify {

enum class RobotKind { WeCom, DingTalk, Feishu, Lark, Generic };

// "企业微信", "钉钉", "飞书", "Lark", "其他网址".
const char* robotKindName(RobotKind kind);
// True for the kinds that sign with a secret when one is given.
bool robotTakesSecret(RobotKind kind);

// The address and its path hold the key: they are wiped with the value.
struct Webhook {
  bool valid = false;
  rt::Text problem;  // why not, in plain Chinese, when not valid
  RobotKind kind = RobotKind::Generic;
  rt::Text address;  // as posted to: blanks around it and any "#..." part left out
  rt::Text host;     // lower-case, without the port; for logs and reports
  rt::Text path;     // from the first "/" up to "?" (not decoded)

  Webhook() = default;
  Webhook(const Webhook&) = default;
  Webhook(Webhook&&) = default;
  Webhook& operator=(const Webhook&) = default;
  Webhook& operator=(Webhook&&) = default;
  ~Webhook();
};

// The address as the operator pasted it (a valid one is ASCII only).
Webhook parseWebhook(const rt::Text& address);

}  // namespace notify
