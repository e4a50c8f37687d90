// Delivery to Debian's aiosmtpd over real TLS on 127.0.0.1, the received
// message taken apart by Python's MIME parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "mail/mail_session.h"
#include "mail/mime_message.h"
#include "runtime/files.h"
#include "tests/mail/mail_servers.h"

namespace {

const char* const kDate = "Wed, 01 May 2019 14:03:09 +0800";
// 喆 and 堃 are GBK characters outside GB2312.
const char* const kSubject = "幸福网吧 - 3号机 - 王喆留言";
const char* const kBody = "姓名：王喆\r\n联系方式：13800000000\r\n留言：网速太慢了，请看看。";
const char* const kTo = "a@x.cn,张堃 <zs@x.cn>";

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
    EXPECT_EQ(s.sendMail(kSubject, kBody, kTo, "", "hidden@x.cn", mail::test::kUser, mail::test::kUser), "");
    const std::string message = received("0001.eml");
    mail::MimeMessage m;
    m.sender = {"", mail::test::kUser};
    mail::parseAddressList(kTo, m.to);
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

    // What the operator's log reads: never the password or the AUTH lines.
    const mail::SessionReport& r = s.report();
    EXPECT_EQ(r.server, "localhost");
    EXPECT_EQ(r.port, server_.port());
    EXPECT_NE(std::find(r.addresses.begin(), r.addresses.end(), "127.0.0.1"), r.addresses.end());
    EXPECT_EQ(r.peerAddress, "127.0.0.1");  // the server listens there only
    EXPECT_GE(r.lookupMilliseconds, 0);
    EXPECT_GE(r.tcpMilliseconds, 0);
    EXPECT_EQ(r.plainTextReply, "");
    EXPECT_EQ(r.certificateProblem, mail::CertificateProblem::None);
    EXPECT_EQ(r.mode, mail::TransportMode::ImplicitTls);
    EXPECT_EQ(r.tlsVersion.rfind("TLSv1.", 0), 0u) << r.tlsVersion;
    EXPECT_EQ(r.certificateSubject, "/CN=server");
    EXPECT_EQ(r.certificateIssuer, "/CN=Quillpost Test CA");
    EXPECT_EQ(r.trustedBy, mail::TrustSource::TrustFile);
    EXPECT_FALSE(r.error.failed());
    EXPECT_GE(r.connectMilliseconds, 0);
    EXPECT_GE(r.sendMailMilliseconds, 0);
    std::string words;
    for (const mail::SmtpStep& step : r.steps) {
      words += step.command + "|" + step.argument + "|" + step.code + "|" + step.firstLine + "\n";
      EXPECT_GE(step.milliseconds, 0);
    }
    EXPECT_EQ(words.find(mail::test::kPassword), std::string::npos) << words;
    EXPECT_EQ(words.find("c2VjcmV0"), std::string::npos) << words;          // the password in base64
    EXPECT_EQ(words.find("Z3Vlc3RAdGVzdC5leGFtcGxl"), std::string::npos);  // the account in base64
    std::string commands;
    for (const mail::SmtpStep& step : r.steps) commands += step.command + (step.code.empty() ? "" : " " + step.code) + ",";
    EXPECT_EQ(commands, " 220,EHLO 250,AUTH 334,（账号） 334,（密码） 235,MAIL FROM 250,RCPT TO 250,RCPT TO 250,"
                        "RCPT TO 250,DATA 354,. 250,QUIT,");
    EXPECT_EQ(r.steps[6].argument, "a@x.cn");
  }
  EXPECT_EQ(mail::test::openDescriptors(), before);
  EXPECT_EQ(mail::test::readWholeFile(maildir_.file("0001.env")),
            std::string(mail::test::kUser) + "\na@x.cn\nzs@x.cn\nhidden@x.cn\n");

  // Python's MIME parser gives back subject, body and attachment.
  ASSERT_EQ(mail::test::runCommand({"/usr/bin/python3", mail::test::serverScript("mail_summary.py"),
                                  maildir_.file("0001.eml"), parsed_.path()}),
            0);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("subject")), kSubject);
  // GBK holds every text: a GBK message, as this program has always sent.
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("charset")), "gbk");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("body")), qptest::gbk(kBody));
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("body-text")), kBody);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachments")), "1");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.name")), "故障环境截图.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.filename")), "故障环境截图.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.name-param")), "故障环境截图.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("to")), "a@x.cn, 张堃  <zs@x.cn>");  // the name keeps its blank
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
    EXPECT_EQ(s.report().mode, mail::TransportMode::StartTls);
    ASSERT_TRUE(s.addAttachmentData("a.bin", {1, 2, 3}));
    EXPECT_EQ(s.sendMail(kSubject, kBody, "a@x.cn", "cc@x.cn", "", mail::test::kUser, ""), "");
  }
  EXPECT_EQ(mail::test::openDescriptors(), before);
  received("0001.eml");
  ASSERT_EQ(mail::test::runCommand({"/usr/bin/python3", mail::test::serverScript("mail_summary.py"),
                                  maildir_.file("0001.eml"), parsed_.path()}),
            0);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("subject")), kSubject);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("body-text")), kBody);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.data")), std::string("\x01\x02\x03"));
  EXPECT_EQ(mail::test::readWholeFile(maildir_.file("0001.env")), std::string(mail::test::kUser) + "\na@x.cn\ncc@x.cn\n");
}

// Texts that GBK cannot hold (the guests' names and words of every script)
// make a UTF-8 message, which Python's parser takes without a single defect
// and decodes to exactly what was sent: subject, body, the names and the
// attachment's name.
TEST_F(Delivery, ATextGbkLacksArrivesAsUtf8ThatDecodesExactly) {
  ASSERT_TRUE(startServer("implicit"));
  const std::string subject = "星光网吧 PC-12号机 王䶮𠮷 留言";
  const std::string body =
      "姓名：王䶮𠮷\r\n留言：耳机没有声音😊 안녕하세요 張三 二樓耳機沒有聲音 👨‍👩‍👧 👍🏽 ありがとう "
      "བཀྲ་ཤིས་བདེ་ལེགས། ياخشىمۇسىز ᠮᠣᠩᠭᠣᠯ";
  {
    mail::MailSession s;
    prepare(s);
    ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, true)) << s.lastError();
    ASSERT_TRUE(s.addAttachmentData("截图😊.jpg", {1, 2, 3}));
    EXPECT_EQ(s.sendMail(subject, body, "a@x.cn,안녕 <zs@x.cn>", "", "", mail::test::kUser, ""), "");
  }
  received("0001.eml");
  ASSERT_EQ(mail::test::runCommand({"/usr/bin/python3", mail::test::serverScript("mail_summary.py"),
                                  maildir_.file("0001.eml"), parsed_.path()}),
            0);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("defects")), "");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("charset")), "utf-8");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("subject")), subject);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("body-text")), body);
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("to")), "a@x.cn, 안녕  <zs@x.cn>");  // the name keeps its blank
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.name")), "截图😊.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.filename")), "截图😊.jpg");
  EXPECT_EQ(mail::test::readWholeFile(parsed_.file("attachment-1.data")), std::string("\x01\x02\x03"));
}

// ssl=1: TLS from the first byte only. Anything else: the client listens
// first; STARTTLS when the server greets in plain text, TLS when it is silent.
TEST_F(Delivery, TheSslSettingPicksTheWayAndNeverWaits) {
  struct Case {
    const char* serverMode;
    bool useSsl;
    bool connected;
    mail::TransportMode mode;
  };
  const Case cases[] = {
      {"implicit", true, true, mail::TransportMode::ImplicitTls},
      // On a port other than 465 a silent server has the reply's time to
      // greet (here 3 s) before the handshake is tried.
      {"implicit", false, true, mail::TransportMode::ImplicitTlsAfterWait},
      {"starttls", false, true, mail::TransportMode::StartTls},
      {"starttls", true, false, mail::TransportMode::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serverMode) + (c.useSsl ? " ssl=1" : " ssl=0"));
    server_.stop();
    ASSERT_TRUE(startServer(c.serverMode));
    const int before = mail::test::openDescriptors();
    {
      mail::MailSession s;
      prepare(s);
      mail::MailTimeouts t;
      t.reply = 3000;
      s.setTimeouts(t);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, c.useSsl), c.connected)
          << s.lastError();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_EQ(s.report().mode, c.mode);
      if (c.connected) {
        EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), "");
      } else {
        EXPECT_EQ(s.report().error.kind, mail::FailureKind::TlsHandshake);
        EXPECT_EQ(s.lastError(), "服务器以明文应答，不是 TLS");
        EXPECT_EQ(s.report().plainTextReply.rfind("220 ", 0), 0u) << s.report().plainTextReply;
        EXPECT_TRUE(s.report().steps.empty());  // not a word in plain text
      }
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
  }
}

// A configuration file planted where OpenSSL would look (here through
// OPENSSL_CONF) that allows no usable protocol: the session does not read it.
TEST_F(Delivery, APlantedOpenSslConfigurationChangesNothing) {
  const char* planted = std::getenv("QP_PLANTED_OPENSSL_CONF");
  if (!planted) {
    qptest::TempFolder dir;
    const std::string planted = dir.file("openssl.cnf");
    std::ofstream(planted) << "openssl_conf = planted\n"
                              "[planted]\nssl_conf = planted_ssl\n"
                              "[planted_ssl]\nsystem_default = planted_defaults\n"
                              "[planted_defaults]\nMaxProtocol = TLSv1\nCipherString = NULL\n";
    EXPECT_EQ(mail::test::runThisTestInChild("Delivery.APlantedOpenSslConfigurationChangesNothing",
                                           {"QP_PLANTED_OPENSSL_CONF=" + planted}),
              0);
    return;
  }
  ASSERT_TRUE(startServer("implicit"));  // the server (Python's OpenSSL) does not get the file
  setenv("OPENSSL_CONF", planted, 1);
  mail::MailSession s;
  prepare(s);
  ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, true)) << s.lastError();
  EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), "");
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
      EXPECT_NE(s.lastError().find("密码：535"), std::string::npos) << s.lastError();
      EXPECT_FALSE(s.isOpen());

      mail::MailSession untrusting;  // the test CA is not among the system's roots
      EXPECT_FALSE(untrusting.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, implicit));
      EXPECT_NE(untrusting.lastError().find("证书不被接受："), std::string::npos) << untrusting.lastError();
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
  }
  EXPECT_FALSE(rt::fileExists(maildir_.file("0001.eml")));
}
