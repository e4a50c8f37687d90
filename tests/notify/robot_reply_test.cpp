// The robots' replies as the real ones give them, read into a refusal the
// operator can act on.
#include <gtest/gtest.h>

#include "notify/robot_reply.h"

namespace {

using notify::Refusal;
using notify::RobotKind;

TEST(RobotReply, EachKindsAnswers) {
  const struct {
    RobotKind kind;
    long status;
    const char* body;
    bool delivered;
    Refusal refusal;
    bool hasCode;
    long long code;
    const char* message;
    bool timeMayBeRefused;
  } cases[] = {
      {RobotKind::WeCom, 200, R"({"errcode":0,"errmsg":"ok"})", true, Refusal::None, true, 0, "ok", false},
      {RobotKind::WeCom, 200, R"({"errcode":93000,"errmsg":"invalid webhook url, hint: [1]"})", false,
       Refusal::InvalidKey, true, 93000, "invalid webhook url, hint: [1]", false},
      {RobotKind::WeCom, 200, R"({"errcode":45009,"errmsg":"api freq out of limit"})", false, Refusal::RateLimited,
       true, 45009, "api freq out of limit", false},
      {RobotKind::WeCom, 200, R"({"errcode":60020,"errmsg":"not allow to access from your ip"})", false,
       Refusal::IpNotAllowed, true, 60020, "not allow to access from your ip", false},
      {RobotKind::DingTalk, 200, R"({"errcode":0,"errmsg":"ok"})", true, Refusal::None, true, 0, "ok", false},
      {RobotKind::DingTalk, 200, R"({"errcode":300001,"errmsg":"token is not exist"})", false, Refusal::InvalidKey,
       true, 300001, "token is not exist", false},
      {RobotKind::DingTalk, 200, R"({"errcode":310000,"errmsg":"sign not match, more: [x]"})", false,
       Refusal::SignatureRefused, true, 310000, "sign not match, more: [x]", false},
      {RobotKind::DingTalk, 200, R"({"errcode":310000,"errmsg":"invalid timestamp, more: [x]"})", false,
       Refusal::SignatureRefused, true, 310000, "invalid timestamp, more: [x]", true},
      {RobotKind::DingTalk, 200, R"({"errcode":310000,"errmsg":"keywords not in content, more: [x]"})", false,
       Refusal::KeywordMissing, true, 310000, "keywords not in content, more: [x]", false},
      {RobotKind::DingTalk, 200, R"({"errcode":310000,"errmsg":"ip 203.0.113.7 not in whitelist, more: [x]"})",
       false, Refusal::IpNotAllowed, true, 310000, "ip 203.0.113.7 not in whitelist, more: [x]", false},
      {RobotKind::DingTalk, 200, R"({"errcode":130101,"errmsg":"send too fast, exceed 20 times per minute"})", false,
       Refusal::RateLimited, true, 130101, "send too fast, exceed 20 times per minute", false},
      {RobotKind::Feishu, 200, R"({"code":0,"data":{},"msg":"success"})", true, Refusal::None, true, 0, "success",
       false},
      {RobotKind::Lark, 200, R"({"StatusCode":0,"StatusMessage":"success","Extra":null})", true, Refusal::None, true,
       0, "success", false},
      {RobotKind::Feishu, 200, R"({"code":19001,"data":{},"msg":"param invalid: incoming webhook access token invalid"})",
       false, Refusal::InvalidKey, true, 19001, "param invalid: incoming webhook access token invalid", false},
      {RobotKind::Feishu, 200,
       R"({"code":19021,"data":{},"msg":"sign match fail or timestamp is not within one hour from current time"})",
       false, Refusal::SignatureRefused, true, 19021,
       "sign match fail or timestamp is not within one hour from current time", true},
      {RobotKind::Feishu, 200, R"({"code":19022,"data":{},"msg":"Ip Not Allowed"})", false, Refusal::IpNotAllowed,
       true, 19022, "Ip Not Allowed", false},
      {RobotKind::Lark, 200, R"({"code":19024,"data":{},"msg":"Key Words Not Found"})", false,
       Refusal::KeywordMissing, true, 19024, "Key Words Not Found", false},
      {RobotKind::Feishu, 200, R"({"code":11232,"data":{},"msg":"frequency limited psm[x]"})", false,
       Refusal::RateLimited, true, 11232, "frequency limited psm[x]", false},
      {RobotKind::Feishu, 400, R"({"code":9499,"data":{},"msg":"Bad Request"})", false, Refusal::HttpStatus, true,
       9499, "Bad Request", false},
      // Statuses without a known answer.
      {RobotKind::WeCom, 500, "<html>500</html>", false, Refusal::ServerError, false, 0, "", false},
      {RobotKind::DingTalk, 502, R"({"errcode":-1,"errmsg":"system busy"})", false, Refusal::ServerError, true, -1,
       "system busy", false},
      {RobotKind::Feishu, 429, "", false, Refusal::RateLimited, false, 0, "", false},
      {RobotKind::WeCom, 200, "not json", false, Refusal::Unrecognised, false, 0, "", false},
      {RobotKind::WeCom, 200, R"({"errmsg":"ok"})", false, Refusal::Unrecognised, false, 0, "ok", false},
      {RobotKind::DingTalk, 200, R"([0])", false, Refusal::Unrecognised, false, 0, "", false},
      {RobotKind::DingTalk, 404, "", false, Refusal::HttpStatus, false, 0, "", false},
      // The plain hook: any 2xx, whatever the body.
      {RobotKind::Generic, 204, "", true, Refusal::None, false, 0, "", false},
      {RobotKind::Generic, 200, R"({"errcode":5})", true, Refusal::None, false, 0, "", false},
      {RobotKind::Generic, 301, "", false, Refusal::HttpStatus, false, 0, "", false},
      {RobotKind::Generic, 503, "", false, Refusal::ServerError, false, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    SCOPED_TRACE(c.status);
    const notify::ReplyReading r = notify::readReply(c.kind, c.status, c.body);
    EXPECT_EQ(r.delivered, c.delivered);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.hasCode, c.hasCode);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.timeMayBeRefused, c.timeMayBeRefused);
  }
}

TEST(RobotReply, AnythingTheServerSendsIsReadWithoutFault) {
  const char* const bodies[] = {"", "{", "{\"errcode\":\"0\"}", "{\"errcode\":1e400}", "{\"errcode\":0.5}",
                                "\xff\xfe{}", "{\"errmsg\":\"\\ud800\"}", "null", "[{}]", "{\"errcode\":18446744073709551615}"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const notify::ReplyReading r = notify::readReply(RobotKind::WeCom, 200, body);
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.refusal, Refusal::Unrecognised);
  }
}

}  // namespace
