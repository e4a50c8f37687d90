// Delivery to Debian's aiosmtpd over real TLS on 127.0.0.1, the received
// message taken apart by Python's MIME parser.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mail/mail_session.h"
#include "mail/mime_message.h"
#include "runtime/files.h"
#include "tests/mail/mail_servers.h"

namespace {

const char* const kDate = "Wed, 01 May 2019 14:03:09 +0800";
const char* const kSubject = "幸福网吧 - 3号机 - 留言";
const char* const kBody = "姓名：张三\r\n联系方式：13800000000\r\n留言：网速太慢了，请看看。";

rt::Bytes megabyte() {
  rt::Bytes b(1 << 20);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return b;
}

class Delivery : public ::testing::Test {
 protected:
  bool startServer(const char* mode) {
    return server_.start({"/usr/bin/python3", mail::test::serverScript("smtp_test_server.py"), "--cert",
                          certs_.file("server.pem"), "--key", certs_.file("server.key"), "--maildir",
                          maildir_.path(), "--mode", mode, "--user", mail::test::kUser, "--password",
                          mail::test::kPassword});
  }
  void prepare(mail::MailSession& s) {
    s.setTrustFile(certs_.file("ca.pem"));
    s.setMessageStamp({[] { return rt::Text(kDate); }, [](const rt::Text& d) { return "<fixed.1@" + d + ">"; }});
  }
  // The received message, once the server has stored it.
  std::string received(const char* name) {
    const std::string path = maildir_.file(name);
    for (int i = 0; i < 100 && !rt::fileExists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return mail::test::readWholeFile(path);
  }

  mail::test::Certificates certs_;
  qptest::TempFolder maildir_;
  qptest::TempFolder parsed_;
  mail::test::ServerProcess server_;
};

}  // namespace

TEST_F(Delivery, ImplicitTlsWithA1MiBAttachmentArrivesWhole) {
  ASSERT_TRUE(startServer("implicit"));
  const int before = mail::test::openDescriptors();
  {
    mail::MailSession s;
    prepare(s);
    ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, true)) << s.lastError();
    ASSERT_TRUE(s.addAttachmentData("故障环境截图.jpg", megabyte()));
    EXPECT_EQ(s.sendMail(kSubject, kBody, "a@x.cn,张三 <zs@x.cn>", "", "hidden@x.cn", mail::test::kUser,
                         mail::test::kUser),
              "");
    const std::string message = received("0001.eml");
    mail::MimeMessage m;
    m.sender = {"", mail::test::kUser};
    mail::parseAddressList("a@x.cn,张三 <zs@x.cn>", m.to);
    m.subject = kSubject;
    m.replyTo = m.sender;
    m.body = kBody;
    m.attachments = &s.attachments();
    m.date = kDate;
    m.messageId = "<fixed.1@test.example>";
    const std::string built = mail::buildMimeMessage(m);
    EXPECT_EQ(message, built.substr(0, built.size() - 3));  // without the end-of-data mark
    s.close();
    EXPECT_FALSE(s.isOpen());
  }
  EXPECT_EQ(mail::test::openDescriptors(), before);
  EXPECT_EQ(mail::test::readWholeFile(maildir_.file("0001.env")),
            std::string(mail::test::kUser) + "\na@x.cn\nzs@x.cn\nhidden@x.cn\n");

  // Python's MIME parser gives back subject, body and attachment.
  ASSERT_EQ(mail::test::runCommand({"/usr/bin/python3", mail::test::serverScript("mail_summary.py"),
                                  maildir_.file("0001.eml"), parsed_.path()}),
            0);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("subject")), kSubject);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("body")), kBody);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachments")), "1");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.name")), "故障环境截图.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.filename")), "故障环境截图.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.name-param")), "故障环境截图.jpg");
  const rt::Bytes data = megabyte();
  EXPECT_TRUE(mail::test::readWholeFile(parsed_.file("attachment-1.data")) == std::string(data.begin(), data.end()));
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("date")), kDate);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("message-id")), "<fixed.1@test.example>");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("defects")), "");
}

TEST_F(Delivery, StartTlsDeliversTheSameWay) {
  ASSERT_TRUE(startServer("starttls"));
  const int before = mail::test::openDescriptors();
  {
    mail::MailSession s;
    prepare(s);
    ASSERT_TRUE(s.connect("127.0.0.1", server_.port(), mail::test::kUser, mail::test::kPassword, false))
        << s.lastError();
    ASSERT_TRUE(s.addAttachmentData("a.bin", {1, 2, 3}));
    EXPECT_EQ(s.sendMail(kSubject, kBody, "a@x.cn", "cc@x.cn", "", mail::test::kUser, ""), "");
  }
  EXPECT_EQ(mail::test::openDescriptors(), before);
  received("0001.eml");
  ASSERT_EQ(mail::test::runCommand({"/usr/bin/python3", mail::test::serverScript("mail_summary.py"),
                                  maildir_.file("0001.eml"), parsed_.path()}),
            0);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("subject")), kSubject);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("body")), kBody);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.data")), std::string("\x01\x02\x03"));
  EXPECT_EQ(mail::test::readWholeFile(maildir_.file("0001.env")), std::string(mail::test::kUser) + "\na@x.cn\ncc@x.cn\n");
}

TEST_F(Delivery, WrongPasswordOrUntrustedServerFailsConnect) {
  for (const char* mode : {"implicit", "starttls"}) {
    SCOPED_TRACE(mode);
    server_.stop();
    ASSERT_TRUE(startServer(mode));
    const bool implicit = rt::Text(mode) == "implicit";
    const int before = mail::test::openDescriptors();
    {
      mail::MailSession s;
      prepare(s);
      EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, "wrong", implicit));
      EXPECT_NE(s.lastError().find("password: 535"), std::string::npos) << s.lastError();
      EXPECT_FALSE(s.isOpen());

      mail::MailSession untrusting;  // the test CA is not among the system's roots
      EXPECT_FALSE(untrusting.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, implicit));
      EXPECT_NE(untrusting.lastError().find("certificate not accepted"), std::string::npos) << untrusting.lastError();
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
  }
  EXPECT_FALSE(rt::fileExists(maildir_.file("0001.eml")));
}
