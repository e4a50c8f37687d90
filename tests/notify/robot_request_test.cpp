// Each robot's request: the address, the JSON body's exact shape, the
// signatures, and a guest text that must arrive intact.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "notify/robot_request.h"
#include "notify/robot_signature.h"

namespace {

using Json = nlohmann::json;

notify::Notice guestNotice() {
  notify::Notice n;
  n.cafe = "幸福网吧";
  n.seat = "PC-012";
  n.type = "网络问题";
  n.name = "王喆";
  n.contact = "qq:123";
  n.message = "短消息";
  n.time = "2019-05-01 14:03:09";
  return n;
}

notify::RobotRequest requestFor(const char* address, const char* secret, const notify::Notice& n,
                                long long ms = 1700000000123LL) {
  return notify::robotRequest(notify::parseWebhook(address), secret, n, ms);
}

TEST(RobotSignature, HmacSha256ThroughLibcrypto) {
  rt::Bytes digest;
  ASSERT_TRUE(notify::hmacSha256("Jefe", "what do ya want for nothing?", &digest));  // RFC 4231, case 2
  const unsigned char expected[] = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                                    0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                                    0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};
  EXPECT_EQ(digest, rt::Bytes(expected, expected + sizeof expected));
}

TEST(RobotSignature, DingTalkAndFeishu) {
  // Reference values from Python's hmac, hashlib and base64.
  EXPECT_EQ(notify::dingTalkSign("SECabc123", 1700000000123LL), "etIBQNvdgq9e1O4P4gRnRS05m9vXVgr6%2F5xt3Azj2s8%3D");
  EXPECT_EQ(notify::feishuSign("SECabc123", 1700000000LL), "UqhI0v4zAkSwI4hNYBuHQvnrAqshA0UaeBGHCUMPX70=");
}

TEST(RobotSignature, UrlEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(notify::urlEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(notify::urlEncode("a+b/c=d e%\xE5"), "a%2Bb%2Fc%3Dd%20e%25%E5");
}

TEST(RobotRequest, WeComAndDingTalkTakeMsgtypeText) {
  for (const char* address : {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k1",
                              "https://oapi.dingtalk.com/robot/send?access_token=t1"}) {
    SCOPED_TRACE(address);
    const notify::RobotRequest r = requestFor(address, "", guestNotice());
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.url, address);
    EXPECT_FALSE(r.signedWithSecret);
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body, (Json{{"msgtype", "text"}, {"text", {{"content", notify::noticeText(guestNotice())}}}}));
  }
}

TEST(RobotRequest, DingTalkSignsInTheQuery) {
  const notify::RobotRequest r =
      requestFor("https://oapi.dingtalk.com/robot/send?access_token=t1", "SECabc123", guestNotice());
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.signedWithSecret);
  EXPECT_EQ(r.url, "https://oapi.dingtalk.com/robot/send?access_token=t1&timestamp=1700000000123"
                   "&sign=etIBQNvdgq9e1O4P4gRnRS05m9vXVgr6%2F5xt3Azj2s8%3D");
  EXPECT_EQ(Json::parse(r.body).size(), 2u);  // the body as without a secret
  // An address without a query gets one.
  const notify::RobotRequest bare = requestFor("https://oapi.dingtalk.com/robot/send", "SECabc123", guestNotice());
  EXPECT_EQ(bare.url.rfind("https://oapi.dingtalk.com/robot/send?timestamp=1700000000123&sign=", 0), 0u);
}

TEST(RobotRequest, FeishuAndLarkTakeMsgTypeAndSignInTheBody) {
  for (const char* address : {"https://open.feishu.cn/open-apis/bot/v2/hook/h1",
                              "https://open.larksuite.com/open-apis/bot/v2/hook/h1"}) {
    SCOPED_TRACE(address);
    const notify::RobotRequest plain = requestFor(address, "", guestNotice());
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.url, address);
    EXPECT_EQ(Json::parse(plain.body),
              (Json{{"msg_type", "text"}, {"content", {{"text", notify::noticeText(guestNotice())}}}}));
    const notify::RobotRequest sealed = requestFor(address, "SECabc123", guestNotice());
    ASSERT_TRUE(sealed.ok);
    EXPECT_EQ(sealed.url, address);
    EXPECT_EQ(Json::parse(sealed.body), (Json{{"msg_type", "text"},
                                              {"content", {{"text", notify::noticeText(guestNotice())}}},
                                              {"timestamp", "1700000000"},
                                              {"sign", "UqhI0v4zAkSwI4hNYBuHQvnrAqshA0UaeBGHCUMPX70="}}));
  }
}

TEST(RobotRequest, AnyOtherAddressGetsThePlainFieldsAndNoSignature) {
  const notify::RobotRequest r = requestFor("https://hooks.example.test/n?x=1", "SECabc123", guestNotice());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.url, "https://hooks.example.test/n?x=1");
  EXPECT_FALSE(r.signedWithSecret);
  EXPECT_EQ(Json::parse(r.body), (Json{{"seat", "PC-012"},
                                       {"cafe", u8"幸福网吧"},
                                       {"name", u8"王喆"},
                                       {"contact", "qq:123"},
                                       {"type", u8"网络问题"},
                                       {"message", u8"短消息"},
                                       {"time", "2019-05-01 14:03:09"}}));
  // WeCom signs nothing either.
  EXPECT_FALSE(requestFor("https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k", "SECabc123", guestNotice())
                   .signedWithSecret);
}

TEST(RobotRequest, WeComTextIsCutTo2048Bytes) {
  notify::Notice n = guestNotice();
  n.message.assign(5000, 'a');
  const notify::RobotRequest r = requestFor("https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k", "", n);
  const std::string content = Json::parse(r.body)["text"]["content"];
  EXPECT_EQ(content.size(), 2048u);
  EXPECT_EQ(content, notify::noticeText(n, 2048));
  const notify::RobotRequest plain = requestFor("https://hooks.example.test/n", "", n);
  EXPECT_EQ(Json::parse(plain.body)["message"], std::string(5000, 'a'));  // the plain hook gets it whole
}

TEST(RobotRequest, EveryCharacterOfTheGuestsTextIsEscaped) {
  notify::Notice n = guestNotice();
  n.name = "喆\"堃\\";
  n.message = "引号\"反斜杠\\斜杠/换行\r\n制表\t控制" + std::string("\x01\x1f\x7f", 3) + "喆堃";
  const std::string expected = u8"引号\"反斜杠\\斜杠/换行\r\n制表\t控制\x01\x1f\x7f喆堃";
  for (const char* address : {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k",
                              "https://oapi.dingtalk.com/robot/send?access_token=t",
                              "https://open.feishu.cn/open-apis/bot/v2/hook/h", "https://hooks.example.test/n"}) {
    SCOPED_TRACE(address);
    const notify::RobotRequest r = requestFor(address, "", n);
    ASSERT_TRUE(r.ok);
    // The body is JSON as written: no raw control character, each escaped.
    for (char c : r.body) EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
    EXPECT_NE(r.body.find(u8R"(\"反斜杠\\斜杠/换行\r\n制表\t控制\u0001\u001f)"), std::string::npos) << r.body;
    const Json body = Json::parse(r.body);
    const std::string text = body.contains("text")      ? body["text"]["content"].get<std::string>()
                             : body.contains("content") ? body["content"]["text"].get<std::string>()
                                                        : body["message"].get<std::string>();
    EXPECT_NE(text.find(expected), std::string::npos);
    if (body.contains("name")) {
      EXPECT_EQ(body["name"], u8"喆\"堃\\");
    }
  }
}

TEST(RobotRequest, NoRequestForAnAddressThatIsNone) {
  const notify::RobotRequest r = requestFor("http://oapi.dingtalk.com/robot/send?access_token=t", "", guestNotice());
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.problem.empty());
  EXPECT_TRUE(r.url.empty());
}

}  // namespace
