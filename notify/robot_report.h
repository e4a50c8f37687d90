// The robots' results as the operator reads them, in the send log and in the
// settings check: one line each with the robot's kind and host (never its
// address or secret), the reply's HTTP status, errcode/code and errmsg/msg,
// the milliseconds; and one plain-Chinese hint for a robot that failed.
// CR LF line ends.
#pragma once
#include <vector>

#include "notify/robot_posting.h"
#include "runtime/text.h"

namespace notify {

// "机器人 2（钉钉 oapi.dingtalk.com）" 
rt::Text robotLabel(const RobotResult& result);

// What happened, without the label: "已送达（HTTP 200，errcode 0：ok），加签，312 ms",
// "未送达：签名被拒绝（HTTP 200，code 19021：sign match fail ...），...",
// "未送达：无法识别的回复（HTTP 200，机器人原话：<html>...），...".
rt::Text robotOutcome(const RobotResult& result);

// What the operator can do about a failure ("" when delivered): the address
// is wrong, the IP is not on the allow list, the secret or the clock, the
// keyword ("留言") for DingTalk robots set to keywords, too many messages...
rt::Text robotHint(const RobotResult& result);

// Every robot a line: indent, label, "：", outcome, CR LF; a failed one a
// second line with its hint. "" for no robots.
rt::Text formatRobotResults(const std::vector<RobotResult>& results, const rt::Text& indent);

}  // namespace notify
