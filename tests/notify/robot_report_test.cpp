// The results as the operator reads them: kind, host, HTTP status, the
// robot's code and words, the milliseconds, a plain hint; never the
// address's key or the secret.
#include <gtest/gtest.h>

#include "notify/robot_report.h"

namespace {

using notify::PostFailure;
using notify::Refusal;
using notify::RobotKind;

notify::RobotResult refused(RobotKind kind, Refusal refusal, long long code, const char* message) {
  notify::RobotResult r;
  r.number = 2;
  r.kind = kind;
  r.host = kind == RobotKind::DingTalk ? "oapi.dingtalk.com" : "open.feishu.cn";
  r.failure = PostFailure::Refused;
  r.refusal = refusal;
  r.httpStatus = 200;
  r.hasCode = true;
  r.code = code;
  r.message = message;
  r.attempts = 1;
  r.milliseconds = 312;
  return r;
}

TEST(RobotReport, ALineForEachRobot) {
  notify::RobotResult ok;
  ok.number = 1;
  ok.kind = RobotKind::WeCom;
  ok.host = "qyapi.weixin.qq.com";
  ok.delivered = true;
  ok.httpStatus = 200;
  ok.hasCode = true;
  ok.message = "ok";
  ok.attempts = 1;
  ok.trust.source = mail::TrustSource::SystemRoots;
  ok.milliseconds = 85;
  notify::RobotResult clock = refused(RobotKind::Feishu, Refusal::SignatureRefused, 19021, "sign match fail");
  clock.signedWithSecret = true;
  clock.timeMayBeRefused = true;
  clock.hasClockOffset = true;
  clock.clockOffsetSeconds = 3700;
  notify::RobotResult silent;
  silent.number = 3;
  silent.kind = RobotKind::Generic;
  silent.host = "hooks.example.test";
  silent.failure = PostFailure::TimedOut;
  silent.detail = "Operation timed out after 5000 milliseconds with 0 bytes received";
  silent.milliseconds = 5001;

  const rt::Text text = notify::formatRobotResults({ok, clock, silent}, "  ");
  EXPECT_EQ(text,
            "  机器人 1（企业微信 qyapi.weixin.qq.com）：已送达（HTTP 200，errcode 0：ok），证书信任来源：" +
                rt::Text(mail::trustSourceName(mail::TrustSource::SystemRoots)) + "，85 ms\r\n"
            "  机器人 2（飞书 open.feishu.cn）：未送达：签名被拒绝（HTTP 200，code 19021：sign match fail），加签，"
            "本机时钟比服务器慢 62 分钟，312 ms\r\n"
            "    提示：签名的时间被拒绝：本机时钟与标准时间相差太多，请校准本机的日期和时间。\r\n"
            "  机器人 3（其他网址 hooks.example.test）：未送达：超时（Operation timed out after 5000 milliseconds "
            "with 0 bytes received），5001 ms\r\n"
            "    提示：在限定时间内没有收到机器人服务器的回复：请检查网络是否通畅。\r\n");
  EXPECT_EQ(notify::formatRobotResults({}, "  "), "");
}

TEST(RobotReport, APlainHintForEachCause) {
  notify::RobotResult unsigned_ = refused(RobotKind::DingTalk, Refusal::SignatureRefused, 310000, "sign not match");
  notify::RobotResult wrongSecret = unsigned_;
  wrongSecret.signedWithSecret = true;
  wrongSecret.hasClockOffset = true;
  wrongSecret.clockOffsetSeconds = 2;
  notify::RobotResult resigned = wrongSecret;
  resigned.attempts = 2;
  resigned.timeMayBeRefused = true;
  resigned.clockOffsetSeconds = -4000;
  notify::RobotResult clockOff = wrongSecret;  // refused for its time, no time left to sign again
  clockOff.timeMayBeRefused = true;
  clockOff.clockOffsetSeconds = -4000;
  notify::RobotResult signOff = wrongSecret;   // the robot says the signature itself is wrong
  signOff.clockOffsetSeconds = -4000;
  const struct {
    notify::RobotResult result;
    const char* hintHolds;
  } cases[] = {
      {refused(RobotKind::DingTalk, Refusal::InvalidKey, 300001, "token is not exist"), "重新复制机器人的 Webhook 地址"},
      {refused(RobotKind::DingTalk, Refusal::IpNotAllowed, 310000, "ip not in whitelist"), "IP 白名单"},
      {refused(RobotKind::DingTalk, Refusal::KeywordMissing, 310000, "keywords not in content"), "关键词设为“留言”"},
      {refused(RobotKind::Feishu, Refusal::KeywordMissing, 19024, "Key Words Not Found"), "关键词设为“留言”"},
      {refused(RobotKind::DingTalk, Refusal::RateLimited, 130101, "send too fast"), "每分钟约 20 条"},
      {refused(RobotKind::DingTalk, Refusal::ServerError, 0, ""), "服务器出错"},
      {unsigned_, "没有填写密钥"},
      {wrongSecret, "核对填写的密钥"},
      {resigned, "核对填写的密钥"},
      {clockOff, "校准本机的日期和时间"},
      {signOff, "核对填写的密钥"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hintHolds);
    EXPECT_NE(notify::robotHint(c.result).find(c.hintHolds), rt::Text::npos) << notify::robotHint(c.result);
    EXPECT_NE(notify::formatRobotResults({c.result}, "").find(c.hintHolds), rt::Text::npos);
  }
  notify::RobotResult missing;
  missing.failure = PostFailure::NoLibrary;
  EXPECT_NE(notify::robotHint(missing).find("libcurl.dll"), rt::Text::npos);
  notify::RobotResult certificate;
  certificate.failure = PostFailure::Certificate;
  EXPECT_NE(notify::robotHint(certificate).find("证书"), rt::Text::npos);
  notify::RobotResult delivered;
  delivered.delivered = true;
  EXPECT_EQ(notify::robotHint(delivered), "");
}

TEST(RobotReport, KeysAndSecretsAreTakenOutOfWhatTheServerSays) {
  const notify::RobotSetting robots[] = {
      {"https://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef", "SECdeadbeefcafe"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa", ""},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/0f5c1234-aaaa-bbbb", "s3cr3tvalue"},
      {"https://hooks.example.test/private/path-of-the-hook?token=opensesame", ""},
  };
  const char* const secrets[] = {"0123456789abcdef", "SECdeadbeefcafe", "693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa",
                                 "0f5c1234-aaaa-bbbb", "s3cr3tvalue", "path-of-the-hook", "opensesame"};
  for (const auto& robot : robots) {
    SCOPED_TRACE(robot.address);
    const rt::Text said = "url " + robot.address + " secret " + robot.secret + " at host";
    const rt::Text scrubbed = notify::withoutKeys(said, robot);
    for (const char* secret : secrets) EXPECT_EQ(scrubbed.find(secret), rt::Text::npos) << scrubbed;
    EXPECT_NE(scrubbed.find("at host"), rt::Text::npos);
  }
  // The words of an ordinary reply stay as they are.
  EXPECT_EQ(notify::withoutKeys("invalid timestamp, more: [https://ding-doc.dingtalk.com/doc]", robots[0]),
            "invalid timestamp, more: [https://ding-doc.dingtalk.com/doc]");
}

// A server may repeat a key otherwise than the address writes it: in
// capitals, without the address's escapes, with escapes of its own; and a
// token may hold dots.
TEST(RobotReport, AKeyRepeatedInAnotherFormIsTakenOutToo) {
  const struct {
    notify::RobotSetting robot;
    const char* said;
    const char* shown;
  } cases[] = {
      {{"https://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef", ""},
       "send too fast for ACCESS_TOKEN=0123456789ABCDEF", "send too fast for ACCESS_TOKEN=***"},
      {{"https://hooks.example.test/in?token=ab%2Bcd%2Fef%3D%3Dgh", ""},
       "token ab+cd/ef==gh refused", "token *** refused"},
      {{"https://hooks.example.test/in?token=ab+cd/ef==gh", ""},
       "token ab%2Bcd%2Fef%3D%3Dgh refused", "token *** refused"},
      {{"https://hooks.example.test/hook/eyJhbGciOi.eyJzdWIi.SflKxwRJ", ""},
       "bad signature on eyJhbGciOi.eyJzdWIi.SflKxwRJ", "bad signature on ***"},
      {{"https://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef", "SEC+secret/value"},
       "sign of SEC%2Bsecret%2Fvalue, sec+SECRET/VALUE", "sign of ***, ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.robot.address);
    EXPECT_EQ(notify::withoutKeys(c.said, c.robot), c.shown);
  }
}

}  // namespace
