// Session behaviour that needs no server.
#include <gtest/gtest.h>

#include "mail/mail_session.h"
#include "runtime/files.h"
#include "tests/support/test_support.h"

TEST(MailSession, KeepsAttachmentsInOrderUnderTheirFileNames) {
  qptest::TempFolder dir;
  const std::string path = dir.file("dsc.jpg");
  ASSERT_TRUE(rt::writeFile(path, rt::Bytes{1, 2, 3}));
  const std::string empty = dir.file("empty.bin");
  ASSERT_TRUE(rt::writeFile(empty, rt::Bytes{}));

  mail::MailSession s;
  EXPECT_TRUE(s.addAttachmentData("C:\\msgboard\\inc\\故障环境截图.jpg", {9, 8}));
  EXPECT_FALSE(s.addAttachmentData("", {1}));
  EXPECT_TRUE(s.addAttachmentData("a.txt", {}));
  EXPECT_TRUE(s.addAttachmentFile(path));
  EXPECT_FALSE(s.addAttachmentFile(dir.file("missing.jpg")));
  EXPECT_TRUE(s.addAttachmentFile(empty));
  const auto& list = s.attachments();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "故障环境截图.jpg");
  EXPECT_EQ(list[0].data, (rt::Bytes{9, 8}));
  EXPECT_EQ(list[1].name, "a.txt");
  EXPECT_TRUE(list[1].data.empty());
  EXPECT_EQ(list[2].name, "dsc.jpg");
  EXPECT_EQ(list[2].data, (rt::Bytes{1, 2, 3}));
  EXPECT_EQ(list[3].name, "empty.bin");
  EXPECT_TRUE(list[3].data.empty());

  // Bytes handed over are taken, not copied: the attachment holds the very buffer.
  rt::Bytes picture(4096, 7);
  const std::uint8_t* buffer = picture.data();
  EXPECT_TRUE(s.addAttachmentData("shot.jpg", std::move(picture)));
  ASSERT_EQ(s.attachments().size(), 5u);
  EXPECT_EQ(s.attachments()[4].data.data(), buffer);
  EXPECT_EQ(s.attachments()[4].data.size(), 4096u);
  rt::Bytes kept = {5};
  EXPECT_FALSE(s.addAttachmentData("", std::move(kept)));
  EXPECT_EQ(s.attachments().size(), 5u);

  s.clearAttachments();
  EXPECT_TRUE(s.attachments().empty());
  s.addAttachmentData("x", {1});
  s.close();  // never connected: sends nothing, and still empties the list
  EXPECT_TRUE(s.attachments().empty());
  EXPECT_FALSE(s.isOpen());
}

TEST(MailSession, RefusesBadAddressesBeforeSendingAnything) {
  mail::MailSession s;
  struct Case {
    const char* to;
    const char* from;
    const char* replyTo;
  };
  const Case cases[] = {{"", "guest@test.example", ""},
                        {"张三 <>", "guest@test.example", ""},
                        {"a@x.cn", "", ""},
                        {";,", "guest@test.example", ""},
                        {"a@x.cn\r\nRCPT TO:b@x.cn", "guest@test.example", ""},
                        {"a@x.cn", "guest@test.example", "r@x.cn\r\nBcc: all@x.cn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(s.sendMail("s", "b", c.to, "", "", c.from, c.replyTo), "邮箱地址错误");
    EXPECT_EQ(s.report().error.kind, mail::FailureKind::AddressError);
    EXPECT_TRUE(s.report().steps.empty());
  }
  // Not connected: no reply to give.
  EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", "guest@test.example", ""), "未知错误");
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::NotConnected);
  EXPECT_EQ(s.readReply(), "");
  EXPECT_EQ(s.sendText("Quit", true), -1);
}

TEST(MailSession, FailsToConnectToARefusingPortOrAnUnknownName) {
  mail::MailSession s;
  mail::MailTimeouts t;
  t.connectPerAddress = 3000;
  t.wholeConnect = 10000;
  s.setTimeouts(t);
  // Port 1 on the loopback address is closed on any test machine.
  EXPECT_FALSE(s.connect("127.0.0.1", 1, "u", "p"));
  EXPECT_FALSE(s.isOpen());
  EXPECT_NE(s.lastError().find("无法连接 127.0.0.1："), std::string::npos) << s.lastError();
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::ConnectRefused);
  EXPECT_EQ(s.report().server, "127.0.0.1");
  EXPECT_EQ(s.report().port, 1);
  EXPECT_GE(s.report().connectMilliseconds, 0);
  // The look-up found the address; the connection to it did not come about.
  EXPECT_EQ(s.report().addresses, std::vector<rt::Text>{"127.0.0.1"});
  EXPECT_GE(s.report().lookupMilliseconds, 0);
  EXPECT_EQ(s.report().peerAddress, "");
  EXPECT_GE(s.report().tcpMilliseconds, 0);
  EXPECT_FALSE(s.connect("no-such-host.invalid", 465, "u", "p"));
  EXPECT_NE(s.lastError().find("无法解析 no-such-host.invalid："), std::string::npos) << s.lastError();
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::Dns);
  EXPECT_TRUE(s.report().addresses.empty());
  EXPECT_GE(s.report().lookupMilliseconds, 0);
  EXPECT_EQ(s.report().tcpMilliseconds, -1);
  EXPECT_FALSE(s.connect("127.0.0.1", 0, "u", "p"));
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::Connect);
  EXPECT_EQ(s.report().lookupMilliseconds, -1);  // a port that cannot be is not looked up
  EXPECT_FALSE(s.connect("", 465, "u", "p"));
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::Dns);
  EXPECT_FALSE(s.isOpen());
}
