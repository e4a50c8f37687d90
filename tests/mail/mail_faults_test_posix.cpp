// The session against a scripted server that misbehaves: every case must end
// with the right result, nothing left open and no hang.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mail/mail_session.h"
#include "runtime/host_name.h"
#include "tests/mail/mail_servers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far below any hang: the short time-outs below end every stall within a few seconds.
constexpr auto kNoHang = std::chrono::seconds(20);

mail::MailTimeouts shortTimeouts() {
  mail::MailTimeouts t;
  t.connectPerAddress = 3000;
  t.reply = 500;
  t.finalReply = 500;
  t.wholeConnect = 8000;
  t.wholeSend = 8000;
  return t;
}

class Faults : public ::testing::Test {
 protected:
  bool startServer(std::vector<std::string> options, const char* cert = "server") {
    std::vector<std::string> args = {"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"),
                                     "--cert", certs_.file(std::string(cert) + ".pem"),
                                     "--key", certs_.file(std::string(cert) + ".key"),
                                     "--log", log_.file("log")};
    args.insert(args.end(), options.begin(), options.end());
    std::remove(log_.file("log").c_str());
    return server_.start(args);
  }
  std::string log() { return mail::test::readWholeFile(log_.file("log")); }
  // The server's log once the connection is over on its side.
  std::string logWhenGone() {
    for (int i = 0; i < 100; ++i) {
      const std::string text = log();
      if (text.find("gone\n") != std::string::npos) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return log();
  }
  void prepare(mail::MailSession& s, const char* trust = "ca.pem") {
    if (*trust) s.setTrustFile(certs_.file(trust));
    s.setTimeouts(shortTimeouts());
  }

  mail::test::Certificates certs_;
  qptest::TempFolder log_;
  mail::test::ServerProcess server_;
};

}  // namespace

TEST_F(Faults, AwkwardButValidRepliesAreReadWhole) {
  struct Case {
    std::vector<std::string> options;
    bool useSsl;
  };
  const Case cases[] = {
      {{"--style", "bytewise"}, true},  // every reply one byte per TLS record
      {{"--style", "lines"}, true},     // multi-line greeting and EHLO reply in several writes
      {{"--style", "long"}, true},      // a 3000-byte EHLO reply in one record
      {{"--style", "bytewise", "--mode", "starttls"}, false},
      {{"--style", "lines", "--mode", "starttls"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + (c.useSsl ? " TLS" : " STARTTLS"));
    ASSERT_TRUE(startServer(c.options));
    const int before = mail::test::openDescriptors();
    {
      mail::MailSession s;
      prepare(s);
      ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, c.useSsl))
          << s.lastError();
      s.addAttachmentData("a.bin", {1, 2, 3});
      EXPECT_EQ(s.sendMail("s", "b", "a@x.cn;b@x.cn", "c@x.cn", "d@x.cn", mail::test::kUser, ""), "");
      s.close();
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
    const std::string expected = "accepted\nEHLO " + rt::hostName() + "\n" +
                                 (c.useSsl ? "" : "STARTTLS\nEHLO " + rt::hostName() + "\n") +
                                 "Auth login\n"
                                 "Z3Vlc3RAdGVzdC5leGFtcGxl\n"
                                 "c2VjcmV0\n"
                                 "MAIL FROM:<guest@test.example>\n"
                                 "RCPT TO:<a@x.cn>\n"
                                 "RCPT TO:<b@x.cn>\n"
                                 "RCPT TO:<c@x.cn>\n"
                                 "RCPT TO:<d@x.cn>\n"
                                 "DATA\n";
    const std::string got = logWhenGone();
    EXPECT_EQ(got.substr(0, expected.size()), expected);
    EXPECT_NE(got.find("message "), std::string::npos);
    EXPECT_NE(got.find("\nQuit\ngone\n"), std::string::npos) << got;
  }
}

TEST_F(Faults, PlainIsUsedOnlyWhenLoginIsNotOffered) {
  struct Case {
    const char* offered;
    const char* command;  // the start of the first AUTH line sent
  };
  const Case cases[] = {{"PLAIN", "AUTH PLAIN AGd1ZXN0QHRlc3QuZXhhbXBsZQBzZWNyZXQ=\n"},
                        {"PLAIN LOGIN", "Auth login\n"},
                        {"CRAM-MD5", "Auth login\n"},
                        {"", "Auth login\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    ASSERT_TRUE(startServer({"--auth", c.offered}));
    mail::MailSession s;
    prepare(s);
    EXPECT_TRUE(s.connect("127.0.0.1", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
    s.close();
    EXPECT_NE(logWhenGone().find(std::string("\n") + c.command), std::string::npos) << log();
  }
}

TEST_F(Faults, ConnectFailsCleanlyAtEveryStep) {
  struct Case {
    std::vector<std::string> options;
    const char* reason;  // the start of lastError()
  };
  std::vector<Case> cases;
  for (const char* step : {"greeting", "ehlo", "auth", "user", "pass"}) {
    const char* reason = rt::Text(step) == "greeting" ? "greeting: "
                         : rt::Text(step) == "ehlo"   ? "EHLO: "
                         : rt::Text(step) == "auth"   ? "Auth login: "
                         : rt::Text(step) == "user"   ? "account: "
                                                      : "password: ";
    cases.push_back({{"--fault", std::string(step) + ":close"}, reason});
    cases.push_back({{"--fault", std::string(step) + ":stall"}, reason});
  }
  cases.push_back({{"--fault", "greeting:reply:554 5.3.2 not now"}, "greeting: 554 5.3.2 not now"});
  cases.push_back({{"--fault", "ehlo:reply:550 who are you"}, "EHLO: 550 who are you"});
  cases.push_back({{"--fault", "pass:reply:535 5.7.8 bad credentials"}, "password: 535 5.7.8 bad credentials"});
  cases.push_back({{"--fault", "auth:reply:454 4.7.0 try later"}, "Auth login: 454"});
  cases.push_back({{"--mode", "starttls", "--fault", "starttls:reply:454 4.7.0 TLS not available"}, "STARTTLS: 454"});
  cases.push_back({{"--mode", "starttls", "--fault", "starttls:stall"}, "STARTTLS: "});
  cases.push_back({{"--mode", "starttls", "--fault", "starttls:close"}, "STARTTLS: "});
  for (const Case& c : cases) {
    const std::string name = c.options.back();
    SCOPED_TRACE(name);
    ASSERT_TRUE(startServer(c.options));
    const bool starttls = c.options.front() == "--mode";
    const int before = mail::test::openDescriptors();
    const auto start = Clock::now();
    {
      mail::MailSession s;
      prepare(s);
      EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, !starttls));
      EXPECT_EQ(s.lastError().rfind(c.reason, 0), 0u) << s.lastError();
      EXPECT_FALSE(s.isOpen());
    }
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(mail::test::openDescriptors(), before);
    const std::string got = logWhenGone();
    EXPECT_NE(got.find("gone\n"), std::string::npos);
    // A failed login never goes on to the envelope, and nothing goes in plain text.
    EXPECT_EQ(got.find("MAIL FROM"), std::string::npos);
    if (starttls) {
      EXPECT_EQ(got.find("Auth login"), std::string::npos);
    }
  }
}

TEST_F(Faults, SendMailReportsTheServersReplyOrUnknownError) {
  struct Case {
    std::string fault;
    std::string expected;
  };
  const std::string unknown = "未知错误";
  const Case cases[] = {
      {"mail:reply:451 4.3.0 try later", "451 4.3.0 try later\r\n"},
      {"mail:reply:550-5.7.1 first line\\r\\n550 5.7.1 second line", "550-5.7.1 first line\r\n550 5.7.1 second line\r\n"},
      {"rcpt:reply:550 5.1.1 no such user", ""},  // a refused recipient does not stop the dialogue
      {"data:reply:554 5.5.1 no valid recipients", "554 5.5.1 no valid recipients\r\n"},
      {"end:reply:452 4.3.1 mailbox full", "452 4.3.1 mailbox full\r\n"},
      {"end:reply:552 5.3.4 message too big", "552 5.3.4 message too big\r\n"},
      {"end:reply:250-2.0.0 queued\\r\\n250 2.0.0 more text", ""},
      {"mail:close", unknown},
      {"rcpt:close", unknown},
      {"data:close", unknown},
      {"end:close", unknown},
      {"mail:stall", unknown},
      {"rcpt:stall", unknown},
      {"data:stall", unknown},
      {"end:stall", unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(startServer({"--fault", c.fault}));
    const int before = mail::test::openDescriptors();
    const auto start = Clock::now();
    {
      mail::MailSession s;
      prepare(s);
      ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
      s.addAttachmentData("a.bin", rt::Bytes(100000, 7));
      EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), c.expected);
      EXPECT_TRUE(s.isOpen());  // sendMail never closes; the caller does
      s.close();
      EXPECT_FALSE(s.isOpen());
    }
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(mail::test::openDescriptors(), before);
    EXPECT_NE(logWhenGone().find("gone\n"), std::string::npos);
  }
}

TEST_F(Faults, OnlyVerifiedCertificatesAreAccepted) {
  struct Case {
    const char* cert;
    const char* server;
    const char* trust;  // "" = system roots only
    bool accepted;
  };
  const Case cases[] = {
      {"server", "localhost", "ca.pem", true},
      {"server", "127.0.0.1", "ca.pem", true},
      {"server", "localhost", "", false},
      {"selfsigned", "localhost", "", false},
      {"selfsigned", "localhost", "ca.pem", false},
      {"selfsigned", "localhost", "selfsigned.pem", true},
      {"expired", "localhost", "", false},
      {"expired", "localhost", "ca.pem", false},
      {"wronghost", "localhost", "", false},
      {"wronghost", "localhost", "ca.pem", false},
      {"wronghost", "127.0.0.1", "ca.pem", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.server + " trusting " + c.trust);
    ASSERT_TRUE(startServer({}, c.cert));
    const int before = mail::test::openDescriptors();
    {
      mail::MailSession s;
      prepare(s, c.trust);
      EXPECT_EQ(s.connect(c.server, server_.port(), mail::test::kUser, mail::test::kPassword), c.accepted)
          << s.lastError();
      if (!c.accepted) {
        EXPECT_EQ(s.lastError().rfind("certificate not accepted", 0), 0u) << s.lastError();
        EXPECT_FALSE(s.isOpen());
      }
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
    const std::string got = logWhenGone();
    EXPECT_EQ(got.find("EHLO") != std::string::npos, c.accepted) << got;
  }
  // A trust file that cannot be read fails, it is not skipped.
  ASSERT_TRUE(startServer({}));
  mail::MailSession s;
  prepare(s, "missing.pem");
  EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword));
  EXPECT_EQ(s.lastError().rfind("cannot load trusted certificates", 0), 0u) << s.lastError();
}

TEST_F(Faults, TheWholeConnectIsBoundedEvenWithLongReplyTimeOuts) {
  ASSERT_TRUE(startServer({"--fault", "ehlo:stall"}));
  mail::MailSession s;
  s.setTrustFile(certs_.file("ca.pem"));
  mail::MailTimeouts t;  // 60 s per reply ...
  t.wholeConnect = 700;  // ... but the whole connect within 0.7 s
  s.setTimeouts(t);
  const auto start = Clock::now();
  EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword));
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(s.lastError(), "EHLO: ");
}

TEST_F(Faults, OversizedRepliesFailTheStep) {
  // 101 lines, then a 70 KB line.
  std::string many;
  for (int i = 0; i < 101; ++i) many += "250-line\\r\\n";
  many += "250 end";
  for (const std::string& reply : {many, "250 " + std::string(70000, 'x')}) {
    SCOPED_TRACE(reply.size());
    ASSERT_TRUE(startServer({"--fault", "ehlo:reply:" + reply}));
    mail::MailSession s;
    prepare(s);
    EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword));
    EXPECT_EQ(s.lastError(), "EHLO: ");
  }
}
