// What a robot's reply says. The robots answer HTTP 200 with a JSON object:
// WeCom and DingTalk {"errcode":0,"errmsg":"ok"}, Feishu and Lark
// {"code":0,"msg":"success"} (older ones {"StatusCode":0,...}); anything but
// 0 is a refusal, known by its code and words. Another address counts as
// delivered on any 2xx.
#pragma once
#include "notify/webhook_address.h"
#include "runtime/text.h"

namespace notify {

// Why a robot did not take the notice, in kinds the operator can act on.
enum class Refusal {
  None,
  InvalidKey,        // no such robot: the address (its key or token) is wrong or the robot was removed
  IpNotAllowed,      // this place's address is not on the robot's IP allow list
  SignatureRefused,  // the signature (or, for DingTalk and Feishu, its time) was refused
  KeywordMissing,    // the robot is set to keywords and the text holds none of them
  RateLimited,       // too many messages (about 20 a minute for each robot)
  ServerError,       // HTTP 5xx
  HttpStatus,        // another HTTP status that is no success
  Unrecognised,      // a reply this program cannot read, or a refusal it does not know
};

// "无效地址", "IP 不在白名单", ... for the log.
const char* refusalName(Refusal refusal);

struct ReplyReading {
  bool delivered = false;
  Refusal refusal = Refusal::None;
  bool hasCode = false;  // errcode / code / StatusCode was in the reply
  long long code = 0;
  rt::Text message;      // errmsg / msg / StatusMessage, UTF-8 as sent
  // The refusal may be the time of the signature (DingTalk "invalid
  // timestamp", Feishu 19021, which does not tell time from signature).
  bool timeMayBeRefused = false;
};

ReplyReading readReply(RobotKind kind, long httpStatus, const rt::Text& body);

}  // namespace notify
