// The implicit-TLS delivery from the Windows build, through the cross-built
// OpenSSL DLLs, to the local aiosmtpd that run_with_mail_server.sh starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "mail/mail_session.h"
#include "mail/mime_message.h"
#include "runtime/files.h"

namespace {

std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Wine shows the Unix root as drive Z:.
std::string windowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

TEST(WineDelivery, ImplicitTlsWithA1MiBAttachmentArrivesWhole) {
  const std::string port = variable("QP_MAIL_SERVER_PORT");
  if (port.empty()) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  const std::string trust = windowsPath(variable("QP_MAIL_CA_FILE"));
  const std::string maildir = windowsPath(variable("QP_MAIL_DIR"));
  const char* const date = "Wed, 01 May 2019 14:03:09 +0800";
  const char* const subject = "幸福网吧 - 3号机 - 留言";
  const char* const body = "姓名：张三\r\n留言：网速太慢了。";
  rt::Bytes data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);

  mail::MailSession s;
  s.setTrustFile(trust);
  s.setMessageStamp({[=] { return rt::Text(date); }, [](const rt::Text& d) { return "<fixed.1@" + d + ">"; }});
  ASSERT_TRUE(s.connect("localhost", std::atoi(port.c_str()), "guest@test.example", "secret", true)) << s.lastError();
  ASSERT_TRUE(s.addAttachmentData("C:\\msgboard\\inc\\故障环境截图.jpg", data));
  EXPECT_EQ(s.sendMail(subject, body, "a@x.cn,张三 <zs@x.cn>", "", "", "guest@test.example", "guest@test.example"), "");

  mail::MimeMessage m;
  m.sender = {"", "guest@test.example"};
  mail::parseAddressList("a@x.cn,张三 <zs@x.cn>", m.to);
  m.subject = subject;
  m.replyTo = m.sender;
  m.body = body;
  m.attachments = &s.attachments();
  m.date = date;
  m.messageId = "<fixed.1@test.example>";
  const rt::Text built = mail::buildMimeMessage(m);
  s.close();
  EXPECT_FALSE(s.isOpen());

  const std::string stored = maildir + "\\0001.eml";
  for (int i = 0; i < 100 && !rt::fileExists(stored); ++i) Sleep(50);
  const rt::Bytes received = rt::readFile(stored);
  EXPECT_TRUE(rt::Text(received.begin(), received.end()) == built.substr(0, built.size() - 3))
      << "received " << received.size() << " bytes, built " << built.size();
}
