// The POST for one robot: the address (with DingTalk's signature in its
// query) and the JSON body, as each kind of robot expects them:
//   WeCom     {"msgtype":"text","text":{"content":TEXT}}          TEXT at most 2048 bytes
//   DingTalk  {"msgtype":"text","text":{"content":TEXT}}          with a secret: &timestamp=MS&sign=...
//   Feishu    {"msg_type":"text","content":{"text":TEXT}}         with a secret: "timestamp":"S","sign":"..."
//   other     {"seat","cafe","name","contact","type","message","time"}, each a text, the message whole
// TEXT is noticeText() cut to the kind's limit. The JSON comes from
// nlohmann-json's encoder: every character of the guest's text is escaped as
// JSON requires (quotes, backslashes, line breaks, control characters), the
// rest stays UTF-8.
#pragma once
#include <cstddef>

#include "notify/robot_notice.h"
#include "notify/webhook_address.h"
#include "runtime/text.h"

namespace notify {

struct RobotRequest {
  bool ok = false;
  rt::Text problem;  // when not ok
  rt::Text url;      // the address to post to; holds the key: never logged
  rt::Text body;     // UTF-8 JSON
  bool signedWithSecret = false;
};

// The byte limit of the text for a kind (0: none).
std::size_t textLimit(RobotKind kind);

// secret: "" for none (a secret given for a kind that signs nothing is not
// used). unixMilliseconds: the time the signature names.
RobotRequest robotRequest(const Webhook& webhook, const rt::Text& secret, const Notice& notice,
                          long long unixMilliseconds);

}  // namespace notify
