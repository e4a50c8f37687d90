// The robot is known by its address; only https:// addresses are taken.
#include <gtest/gtest.h>

#include "notify/webhook_address.h"

namespace {

using notify::RobotKind;

TEST(WebhookAddress, KindAndHostFromTheAddress) {
  const struct {
    const char* address;
    RobotKind kind;
    const char* host;
    const char* posted;  // the address as posted to
  } cases[] = {
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx", RobotKind::WeCom, "qyapi.weixin.qq.com",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6-7xxx"},
      {"https://oapi.dingtalk.com/robot/send?access_token=abc", RobotKind::DingTalk, "oapi.dingtalk.com",
       "https://oapi.dingtalk.com/robot/send?access_token=abc"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/0f5c-1234", RobotKind::Feishu, "open.feishu.cn",
       "https://open.feishu.cn/open-apis/bot/v2/hook/0f5c-1234"},
      {"https://open.larksuite.com/open-apis/bot/v2/hook/0f5c-1234", RobotKind::Lark, "open.larksuite.com",
       "https://open.larksuite.com/open-apis/bot/v2/hook/0f5c-1234"},
      // Blanks around a pasted address and a "#..." part go; scheme and host in any case.
      {"  HTTPS://OAPI.DingTalk.com/robot/send?access_token=abc#x \r\n", RobotKind::DingTalk, "oapi.dingtalk.com",
       "HTTPS://OAPI.DingTalk.com/robot/send?access_token=abc"},
      {"https://oapi.dingtalk.com:443/robot/send?access_token=abc", RobotKind::DingTalk, "oapi.dingtalk.com",
       "https://oapi.dingtalk.com:443/robot/send?access_token=abc"},
      // Another path on a robot's host, another host, a look-alike: the plain JSON hook.
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/upload_media?key=k", RobotKind::Generic, "qyapi.weixin.qq.com",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/upload_media?key=k"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/", RobotKind::Generic, "open.feishu.cn",
       "https://open.feishu.cn/open-apis/bot/v2/hook/"},
      {"https://oapi.dingtalk.com.evil.example/robot/send?access_token=a", RobotKind::Generic,
       "oapi.dingtalk.com.evil.example", "https://oapi.dingtalk.com.evil.example/robot/send?access_token=a"},
      {"https://oapi.dingtalk.com@evil.example/robot/send", RobotKind::Generic, "evil.example",
       "https://oapi.dingtalk.com@evil.example/robot/send"},
      {"https://hooks.example.test:8443/notify", RobotKind::Generic, "hooks.example.test",
       "https://hooks.example.test:8443/notify"},
      {"https://[::1]:8443/notify", RobotKind::Generic, "[::1]", "https://[::1]:8443/notify"},
      {"https://hooks.example.test", RobotKind::Generic, "hooks.example.test", "https://hooks.example.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const notify::Webhook w = notify::parseWebhook(c.address);
    ASSERT_TRUE(w.valid) << w.problem;
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.host, c.host);
    EXPECT_EQ(w.address, c.posted);
    EXPECT_TRUE(w.problem.empty());
  }
}

TEST(WebhookAddress, OnlyWholeHttpsAddressesAreTaken) {
  const char* const refused[] = {
      "",
      "   ",
      "http://oapi.dingtalk.com/robot/send?access_token=abc",
      "ftp://hooks.example.test/x",
      "oapi.dingtalk.com/robot/send?access_token=abc",
      "https:/oapi.dingtalk.com/robot/send",
      "https://",
      "https:///path",
      "https://hooks.example.test:0/x",
      "https://hooks.example.test:70000/x",
      "https://hooks.example.test:44a/x",
      "https://hooks.example.test/a b",
      "https://hooks.example.test/a\"b",
      "https://hooks.example.test/a|b",
      "https://hooks.example.test/\x01",
      "https://hooks.example.test/留言",
      "https://[::1/x",
  };
  for (const char* address : refused) {
    SCOPED_TRACE(address);
    const notify::Webhook w = notify::parseWebhook(address);
    EXPECT_FALSE(w.valid);
    EXPECT_FALSE(w.problem.empty());
  }
}

TEST(WebhookAddress, KindsThatSign) {
  EXPECT_FALSE(notify::robotTakesSecret(RobotKind::WeCom));
  EXPECT_TRUE(notify::robotTakesSecret(RobotKind::DingTalk));
  EXPECT_TRUE(notify::robotTakesSecret(RobotKind::Feishu));
  EXPECT_TRUE(notify::robotTakesSecret(RobotKind::Lark));
  EXPECT_FALSE(notify::robotTakesSecret(RobotKind::Generic));
}

}  // namespace
