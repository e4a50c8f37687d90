// The session against a scripted server that misbehaves: every case must end
// with the right result, nothing left open and no hang.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mail/ehlo_name.h"
#include "mail/mail_session.h"
#include "runtime/host_name.h"
#include "tests/mail/mail_servers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far below any hang: the short time-outs below end every stall within a few seconds.
constexpr auto kNoHang = std::chrono::seconds(20);

// The servers listen on 127.0.0.1 only.
std::string ehloLine() { return "EHLO " + mail::ehloName(rt::localHostName(), "127.0.0.1", false) + "\n"; }

mail::MailTimeouts shortTimeouts() {
  mail::MailTimeouts t;
  t.connectPerAddress = 3000;
  t.reply = 500;
  t.finalReply = 500;
  t.wholeConnect = 8000;
  t.wholeSend = 8000;
  t.wholeSession = 16000;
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
  // The server's log once every connection is over on its side.
  std::string logWhenGone() {
    auto count = [](const std::string& text, const std::string& line) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) ++n;
      return n;
    };
    for (int i = 0; i < 100; ++i) {
      const std::string text = log();
      const std::size_t gone = count(text, "gone\n");
      if (gone > 0 && gone == count(text, "accepted\n")) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return log();
  }
  // The server's log: that many connections, the last of which heard no
  // byte before its greeting and took the message.
  void expectServedWithoutAWordFirst(int connections) {
    const std::string got = logWhenGone();
    std::size_t accepted = 0;
    for (std::size_t at = 0; (at = got.find("accepted\n", at)) != std::string::npos; at += 9) ++accepted;
    EXPECT_EQ(accepted, static_cast<std::size_t>(connections)) << got;
    const std::string last = got.substr(got.rfind("accepted\n"));
    EXPECT_EQ(last.find("spoke first"), std::string::npos) << got;
    EXPECT_EQ(last.find("tls hello"), std::string::npos) << got;
    EXPECT_NE(last.find("message "), std::string::npos) << got;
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
    const bool starttls = c.options.size() > 2;
    ASSERT_TRUE(startServer(c.options));
    const int before = mail::test::openDescriptors();
    {
      mail::MailSession s;
      prepare(s);
      ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, c.useSsl))
          << s.lastError();
      EXPECT_EQ(s.report().mode, starttls ? mail::TransportMode::StartTls : mail::TransportMode::ImplicitTls);
      s.addAttachmentData("a.bin", {1, 2, 3});
      EXPECT_EQ(s.sendMail("s", "b", "a@x.cn;b@x.cn", "c@x.cn", "d@x.cn", mail::test::kUser, ""), "");
      EXPECT_FALSE(s.report().error.failed());
      s.close();
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
    // The STARTTLS server greets in plain text on the one connection, and
    // hears nothing before its greeting.
    const std::string expected = "accepted\n" +
                                 ehloLine() + (starttls ? "STARTTLS\n" + ehloLine() : "") +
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

// With ssl other than 1 the client listens first, on its one connection: a
// plain greeting leads to STARTTLS, silence to the TLS handshake. The server
// never hears a byte before its greeting. On a port other than 465 the
// greeting has the reply's whole time: a server that pauses 3 s before it
// greets (postscreen's and sendmail's greeting pause) is served on its one
// connection, and a silent one gets the handshake only after that time.
TEST_F(Faults, NeverAWordBeforeTheServer) {
  using M = mail::TransportMode;
  struct Case {
    std::vector<std::string> options;
    M mode;
    int connections;
    long long atLeast;  // milliseconds connect takes at least
  };
  const Case cases[] = {
      {{"--mode", "starttls"}, M::StartTls, 1, 0},
      {{"--mode", "starttls", "--greeting-delay", "1.2"}, M::StartTls, 1, 1200},
      {{"--mode", "starttls", "--style", "lines"}, M::StartTls, 1, 0},
      {{"--mode", "implicit"}, M::ImplicitTlsAfterWait, 1, 5000},
      {{"--mode", "starttls", "--greeting-delay", "3"}, M::StartTls, 1, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " " + c.options[2] + " " + c.options[3] : ""));
    ASSERT_TRUE(startServer(c.options));
    const int before = mail::test::openDescriptors();
    const auto start = Clock::now();
    {
      mail::MailSession s;
      prepare(s);
      mail::MailTimeouts t = shortTimeouts();
      t.reply = 5000;  // a greeting 3 s late is still in time
      t.wholeConnect = 20000;
      s.setTimeouts(t);
      ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, false))
          << s.lastError();
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(c.atLeast));
      EXPECT_EQ(s.report().mode, c.mode) << mail::transportModeName(s.report().mode);
      EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), "");
      s.close();
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
    expectServedWithoutAWordFirst(c.connections);
  }
  // A connection the server ends before it greets fails at the greeting.
  ASSERT_TRUE(startServer({"--mode", "starttls", "--fault", "greeting:close"}));
  mail::MailSession s;
  prepare(s);
  EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword, false));
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::Greeting);
  EXPECT_EQ(s.lastError(), "问候：服务器关闭了连接");
}

// On port 465, where TLS from the first byte is the rule (RFC 8314), a
// silent server is taken for one waiting for the handshake after the short
// wait, and only a greeting later than that costs a second connection. Runs
// in a child in a network namespace of its own, whose port 465 it may take.
TEST_F(Faults, OnTheImplicitTlsPortTheWaitForAGreetingIsShort) {
  if (!std::getenv("QP_OWN_NETWORK")) {
    const int code = mail::test::runThisTestInChild("Faults.OnTheImplicitTlsPortTheWaitForAGreetingIsShort",
                                                    {"QP_OWN_NETWORK=1"}, {"/usr/bin/unshare", "-n"},
                                                    "ip link set lo up");
    EXPECT_EQ(code, 0) << "the test in the namespace failed (its output is above)";
    return;
  }
  using M = mail::TransportMode;
  struct Case {
    std::vector<std::string> options;
    M mode;
    int connections;
    long long atLeast, below;  // milliseconds connect takes
  };
  const Case cases[] = {
      {{"--mode", "starttls"}, M::StartTls, 1, 0, 2000},
      {{"--mode", "implicit"}, M::ImplicitTlsAfterWait, 1, 2000, 4500},
      {{"--mode", "starttls", "--greeting-delay", "3"}, M::StartTlsAfterLateGreeting, 2, 2000 + 3000, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " " + c.options[2] + " " + c.options[3] : ""));
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--port", "465"});
    ASSERT_TRUE(startServer(options));
    ASSERT_EQ(server_.port(), mail::kImplicitTlsPort);
    const auto start = Clock::now();
    {
      mail::MailSession s;
      prepare(s);
      mail::MailTimeouts t = shortTimeouts();
      t.reply = 5000;
      t.wholeConnect = 20000;
      s.setTimeouts(t);
      ASSERT_TRUE(s.connect("127.0.0.1", mail::kImplicitTlsPort, mail::test::kUser, mail::test::kPassword, false))
          << s.lastError();
      const auto took = Clock::now() - start;
      EXPECT_GE(took, std::chrono::milliseconds(c.atLeast));
      EXPECT_LT(took, std::chrono::milliseconds(c.below));
      EXPECT_EQ(s.report().mode, c.mode) << mail::transportModeName(s.report().mode);
      EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), "");
      s.close();
    }
    expectServedWithoutAWordFirst(c.connections);
    server_.stop();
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
  using K = mail::FailureKind;
  struct Case {
    std::vector<std::string> options;
    const char* reason;  // the start of lastError()
    mail::FailureKind kind;
  };
  std::vector<Case> cases;
  for (const char* step : {"greeting", "ehlo", "auth", "user", "pass"}) {
    const rt::Text name = step;
    const char* reason = name == "greeting" ? "问候："
                         : name == "ehlo"   ? "EHLO："
                         : name == "auth"   ? "Auth login："
                         : name == "user"   ? "账号："
                                            : "密码：";
    const K kind = name == "greeting" ? K::Greeting : name == "ehlo" ? K::Ehlo : K::Auth;
    cases.push_back({{"--fault", std::string(step) + ":close"}, reason, kind});
    cases.push_back({{"--fault", std::string(step) + ":stall"}, reason, K::TimeOut});
  }
  cases.push_back({{"--fault", "greeting:reply:554 5.3.2 not now"}, "问候：554 5.3.2 not now", K::Greeting});
  cases.push_back({{"--fault", "ehlo:reply:550 who are you"}, "EHLO：550 who are you", K::Ehlo});
  cases.push_back({{"--fault", "pass:reply:535 5.7.8 bad credentials"}, "密码：535 5.7.8 bad credentials", K::Auth});
  cases.push_back({{"--fault", "auth:reply:454 4.7.0 try later"}, "Auth login：454", K::Auth});
  cases.push_back({{"--mode", "starttls", "--fault", "starttls:reply:454 4.7.0 TLS not available"}, "STARTTLS：454",
                   K::StartTls});
  cases.push_back({{"--mode", "starttls", "--fault", "starttls:stall"}, "STARTTLS：", K::TimeOut});
  cases.push_back({{"--mode", "starttls", "--fault", "starttls:close"}, "STARTTLS：", K::StartTls});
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
      EXPECT_EQ(s.report().error.kind, c.kind) << mail::failureKindName(s.report().error.kind);
      // A reply the server gave is kept whole for the caller.
      if (c.options.back().find(":reply:") != std::string::npos)
        EXPECT_EQ(s.report().error.reply, c.options.back().substr(c.options.back().find(":reply:") + 7) + "\r\n");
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

// A server that echoes what it received puts the password (or its base64
// form) into its reply: the session's record, which the operator's log shows,
// holds "***" in its place, and every other word of the reply.
TEST_F(Faults, AnEchoedPasswordNeverReachesTheRecord) {
  const std::string password = mail::test::kPassword;  // "secret"
  const std::string base64 = "c2VjcmV0";
  const std::string plain = "AGd1ZXN0QHRlc3QuZXhhbXBsZQBzZWNyZXQ=";  // "\0guest@test.example\0secret"
  struct Case {
    std::vector<std::string> options;
    const char* kept;  // the reply as the record keeps it
  };
  const Case cases[] = {
      {{"--fault", "pass:reply:535 5.7.8 no such password: " + base64}, "535 5.7.8 no such password: ***"},
      {{"--fault", "pass:reply:535 5.7.8 '" + password + "' is wrong"}, "535 5.7.8 '***' is wrong"},
      {{"--auth", "PLAIN", "--fault", "pass:reply:535 unknown AUTH PLAIN " + plain}, "535 unknown AUTH PLAIN ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    ASSERT_TRUE(startServer(c.options));
    mail::MailSession s;
    prepare(s);
    EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, password));
    const mail::SessionReport& r = s.report();
    EXPECT_EQ(r.error.kind, mail::FailureKind::Auth);
    EXPECT_EQ(r.error.reply, std::string(c.kept) + "\r\n");
    EXPECT_NE(r.error.reason.find(c.kept), std::string::npos) << r.error.reason;
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(r.steps.back().firstLine, c.kept);
    std::string all = r.error.reason + r.error.reply;
    for (const mail::SmtpStep& step : r.steps) all += step.command + step.argument + step.firstLine;
    for (const std::string& secret : {password, base64, plain}) EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
}

// Bytes for the fault server, which sends its argument's characters as bytes
// (Latin-1): each byte as the character of that number, in UTF-8.
std::string latin1Form(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST_F(Faults, SendMailReportsTheServersReplyOrUnknownError) {
  using K = mail::FailureKind;
  struct Case {
    std::string fault;
    std::string expected;
    mail::FailureKind kind;
  };
  const std::string unknown = "未知错误";
  const Case cases[] = {
      // A server's words as text: UTF-8 as they are, a Chinese server's GBK read as such.
      {"end:reply:" + latin1Form("554 5.7.1 拒收：王䶮😊"), "554 5.7.1 拒收：王䶮😊\r\n", K::FinalReply},
      {"end:reply:" + latin1Form("554 5.7.1 " + qptest::gbk("邮件内容不合法")), "554 5.7.1 邮件内容不合法\r\n", K::FinalReply},
      {"mail:reply:451 4.3.0 try later", "451 4.3.0 try later\r\n", K::MailFrom},
      {"mail:reply:550-5.7.1 first line\\r\\n550 5.7.1 second line", "550-5.7.1 first line\r\n550 5.7.1 second line\r\n",
       K::MailFrom},
      // The only recipient refused: the server's words, and no DATA.
      {"rcpt:reply:550 5.1.1 no such user", "550 5.1.1 no such user\r\n", K::Rcpt},
      {"rcpt:reply:451 4.4.0 try again later", "451 4.4.0 try again later\r\n", K::Rcpt},
      {"data:reply:554 5.5.1 no valid recipients", "554 5.5.1 no valid recipients\r\n", K::Data},
      {"end:reply:452 4.3.1 mailbox full", "452 4.3.1 mailbox full\r\n", K::FinalReply},
      {"end:reply:552 5.3.4 message too big", "552 5.3.4 message too big\r\n", K::FinalReply},
      {"end:reply:250-2.0.0 queued\\r\\n250 2.0.0 more text", "", K::None},
      {"mail:close", unknown, K::MailFrom},
      {"rcpt:close", unknown, K::Rcpt},
      {"data:close", unknown, K::Data},
      {"end:close", unknown, K::FinalReply},
      {"mail:stall", unknown, K::TimeOut},
      {"rcpt:stall", unknown, K::TimeOut},
      {"data:stall", unknown, K::TimeOut},
      {"end:stall", unknown, K::TimeOut},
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
      EXPECT_EQ(s.report().error.kind, c.kind) << mail::failureKindName(s.report().error.kind);
      EXPECT_EQ(mail::guestReason(s.report().error), c.kind == K::None ? unknown : c.expected);
      EXPECT_TRUE(s.isOpen());  // sendMail never closes; the caller does
      s.close();
      EXPECT_FALSE(s.isOpen());
    }
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_EQ(mail::test::openDescriptors(), before);
    const std::string got = logWhenGone();
    EXPECT_NE(got.find("gone\n"), std::string::npos);
    if (c.kind == K::Rcpt) EXPECT_EQ(got.find("DATA"), std::string::npos) << got;
  }
}

TEST_F(Faults, RefusedRecipientsAreReportedAndTheRestGetTheMessage) {
  ASSERT_TRUE(startServer({"--refuse", "b@x.cn", "--refuse", "hidden@x.cn"}));
  mail::MailSession s;
  prepare(s);
  ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
  // Blanks around the addresses are the operator's spacing.
  EXPECT_EQ(s.sendMail("s", "b", " a@x.cn ; b@x.cn ,张三 < c@x.cn > ", "", " hidden@x.cn", mail::test::kUser, ""), "");
  const mail::SessionReport& r = s.report();
  EXPECT_FALSE(r.error.failed());
  ASSERT_EQ(r.refusedRecipients.size(), 2u);
  EXPECT_EQ(r.refusedRecipients[0].address, "b@x.cn");
  EXPECT_EQ(r.refusedRecipients[0].reply, "550 5.1.1 no such user\r\n");
  EXPECT_EQ(r.refusedRecipients[1].address, "hidden@x.cn");
  s.close();
  const std::string got = logWhenGone();
  EXPECT_NE(got.find("RCPT TO:<a@x.cn>\nRCPT TO:<b@x.cn>\nRCPT TO:<c@x.cn>\nRCPT TO:<hidden@x.cn>\nDATA\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("message "), std::string::npos);

  // Every recipient refused: the server's words, nothing sent after the envelope.
  ASSERT_TRUE(startServer({"--refuse", "b@x.cn", "--refuse", "hidden@x.cn"}));
  mail::MailSession none;
  prepare(none);
  ASSERT_TRUE(none.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << none.lastError();
  EXPECT_EQ(none.sendMail("s", "b", "b@x.cn", "", "hidden@x.cn", mail::test::kUser, ""), "550 5.1.1 no such user\r\n");
  EXPECT_EQ(none.report().error.kind, mail::FailureKind::Rcpt);
  EXPECT_EQ(none.report().refusedRecipients.size(), 2u);
  none.close();
  EXPECT_EQ(logWhenGone().find("DATA"), std::string::npos);
}

// The settings check's envelope: MAIL FROM and every RCPT TO, then RSET and
// no DATA; a refused recipient or sender comes back in the server's words.
TEST_F(Faults, TheEnvelopeAloneEndsWithRset) {
  struct Case {
    std::vector<std::string> options;
    const char* to;
    std::string result;
    mail::FailureKind kind;
    std::size_t refused;
    const char* sent;  // the server's log from MAIL FROM on
  };
  const Case cases[] = {
      {{}, "a@x.cn;b@x.cn", "", mail::FailureKind::None, 0,
       "MAIL FROM:<guest@test.example>\nRCPT TO:<a@x.cn>\nRCPT TO:<b@x.cn>\nRSET\nQuit\ngone\n"},
      {{"--refuse", "b@x.cn"}, "a@x.cn;b@x.cn", "550 5.1.1 no such user\r\n", mail::FailureKind::Rcpt, 1,
       "MAIL FROM:<guest@test.example>\nRCPT TO:<a@x.cn>\nRCPT TO:<b@x.cn>\nRSET\nQuit\ngone\n"},
      {{"--refuse", "a@x.cn"}, "a@x.cn", "550 5.1.1 no such user\r\n", mail::FailureKind::Rcpt, 1,
       "MAIL FROM:<guest@test.example>\nRCPT TO:<a@x.cn>\nRSET\nQuit\ngone\n"},
      {{"--fault", "mail:reply:553 5.7.1 sender not allowed"}, "a@x.cn", "553 5.7.1 sender not allowed\r\n",
       mail::FailureKind::MailFrom, 0, "MAIL FROM:<guest@test.example>\nRSET\nQuit\ngone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to + (c.options.empty() ? std::string() : " " + c.options.back()));
    ASSERT_TRUE(startServer(c.options));
    mail::MailSession s;
    prepare(s);
    ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
    EXPECT_EQ(s.tryEnvelope(c.to, "", "", mail::test::kUser), c.result);
    EXPECT_EQ(s.report().error.kind, c.kind) << s.lastError();
    EXPECT_EQ(s.report().refusedRecipients.size(), c.refused);
    EXPECT_EQ(s.report().steps.back().command, "RSET");
    EXPECT_TRUE(s.isOpen());
    s.close();
    const std::string got = logWhenGone();
    EXPECT_EQ(got.substr(got.find("MAIL FROM")), c.sent);
  }
}

// PIPELINING offered (RFC 2920): MAIL FROM, every RCPT TO and DATA go in one
// write, their replies are read in order and each is checked as before; a
// 354 counts only when a recipient was accepted, and a DATA the server took
// without one is ended by a lone "." with no message.
TEST_F(Faults, APipelinedEnvelopeIsCheckedReplyByReply) {
  using K = mail::FailureKind;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string result;
    K kind;
    std::size_t refused;
    const char* commands;  // the steps of sendMail, with their replies' codes
    bool delivered;        // the server got the message
    const char* together;  // what the server's log shows of the group; "" when it came line by line
  };
  const std::string refusal = "550 5.1.1 no such user\r\n";
  const Case cases[] = {
      {"all accepted", {"--pipelining"}, "", K::None, 0,
       "MAIL FROM 250,RCPT TO 250,RCPT TO 250,RCPT TO 250,DATA 354,. 250,", true, "pipelined 5\n"},
      {"one refused", {"--pipelining", "--refuse", "b@x.cn"}, "", K::None, 1,
       "MAIL FROM 250,RCPT TO 250,RCPT TO 550,RCPT TO 250,DATA 354,. 250,", true, "pipelined 5\n"},
      {"all refused", {"--pipelining", "--refuse", "a@x.cn", "--refuse", "b@x.cn", "--refuse", "c@x.cn"}, refusal,
       K::Rcpt, 3, "MAIL FROM 250,RCPT TO 550,RCPT TO 550,RCPT TO 550,DATA 554,", false, "pipelined 5\n"},
      {"all refused, DATA taken all the same",
       {"--pipelining", "--data-without-recipients", "--refuse", "a@x.cn", "--refuse", "b@x.cn", "--refuse", "c@x.cn"},
       refusal, K::Rcpt, 3, "MAIL FROM 250,RCPT TO 550,RCPT TO 550,RCPT TO 550,DATA 354,. 554,", false,
       "pipelined 5\n"},
      // (This server takes recipients without a sender; the DATA it then takes
      // is ended at once all the same.)
      {"sender refused", {"--pipelining", "--fault", "mail:reply:553 5.7.1 sender not allowed"},
       "553 5.7.1 sender not allowed\r\n", K::MailFrom, 0,
       "MAIL FROM 553,RCPT TO 250,RCPT TO 250,RCPT TO 250,DATA 354,. 250,", false, "pipelined 5\n"},
      {"replies split into single bytes", {"--pipelining", "--style", "bytewise", "--refuse", "b@x.cn"}, "", K::None, 1,
       "MAIL FROM 250,RCPT TO 250,RCPT TO 550,RCPT TO 250,DATA 354,. 250,", true, "pipelined 5\n"},
      // Each reply of the group in a packet of its own, 50 ms apart.
      {"replies one packet each", {"--pipelining", "--style", "lines", "--refuse", "b@x.cn"}, "", K::None, 1,
       "MAIL FROM 250,RCPT TO 250,RCPT TO 550,RCPT TO 250,DATA 354,. 250,", true, "pipelined 5\n"},
      // (This server keeps a group's replies until the group is answered.)
      {"no reply to a recipient", {"--pipelining", "--fault", "rcpt:stall"}, "未知错误", K::TimeOut, 0,
       "MAIL FROM ,", false, "pipelined 5\n"},
      {"PIPELINING not offered", {"--refuse", "b@x.cn"}, "", K::None, 1,
       "MAIL FROM 250,RCPT TO 250,RCPT TO 550,RCPT TO 250,DATA 354,. 250,", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(startServer(c.options));
    mail::MailSession s;
    prepare(s);
    ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
    EXPECT_EQ(s.report().pipelining, !std::string(c.together).empty());
    const std::size_t before = s.report().steps.size();
    EXPECT_EQ(s.sendMail("s", "b", "a@x.cn;b@x.cn", "c@x.cn", "", mail::test::kUser, ""), c.result);
    const mail::SessionReport& r = s.report();
    EXPECT_EQ(r.error.kind, c.kind) << r.error.reason;
    EXPECT_EQ(r.refusedRecipients.size(), c.refused);
    std::string commands;
    for (std::size_t i = before; i < r.steps.size(); ++i) commands += r.steps[i].command + " " + r.steps[i].code + ",";
    EXPECT_EQ(commands, c.commands);
    s.close();
    const std::string got = logWhenGone();
    const std::size_t mail = got.find("MAIL FROM");
    ASSERT_NE(mail, std::string::npos) << got;
    // Pipelined, the group's lines came in one read, logged before them.
    if (*c.together) EXPECT_EQ(got.substr(mail - std::strlen(c.together), std::strlen(c.together)), c.together) << got;
    else EXPECT_EQ(got.find("pipelined"), std::string::npos) << got;
    EXPECT_EQ(got.find("message ") != std::string::npos && got.find("message 0 bytes") == std::string::npos,
              c.delivered)
        << got;
  }

  // The settings check's envelope: RSET goes with the group instead of DATA.
  ASSERT_TRUE(startServer({"--pipelining", "--refuse", "b@x.cn"}));
  mail::MailSession s;
  prepare(s);
  ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
  EXPECT_EQ(s.tryEnvelope("a@x.cn;b@x.cn", "", "", mail::test::kUser), refusal);
  EXPECT_EQ(s.report().refusedRecipients.size(), 1u);
  s.close();
  const std::string got = logWhenGone();
  EXPECT_NE(got.find("pipelined 4\nMAIL FROM:<guest@test.example>\nRCPT TO:<a@x.cn>\nRCPT TO:<b@x.cn>\nRSET\n"),
            std::string::npos)
      << got;
}

// The guest's prompt waits for neither QUIT's reply nor the closing alert:
// they go on in the background, within their bounds.
TEST_F(Faults, ClosingInTheBackgroundReturnsAtOnce) {
  ASSERT_TRUE(startServer({"--delay", "1.0"}));
  mail::MailSession s;
  prepare(s);
  mail::MailTimeouts t = shortTimeouts();
  t.reply = 5000;
  t.finalReply = 5000;
  t.wholeConnect = 30000;
  t.wholeSend = 30000;
  t.wholeSession = 60000;
  s.setTimeouts(t);
  ASSERT_TRUE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword)) << s.lastError();
  EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), "");
  const auto start = Clock::now();
  s.closeInBackground();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(s.report().steps.back().command, "QUIT");
  // The server hears QUIT and, its reply 1 s late, sees the client go.
  std::string got;
  for (int i = 0; i < 200 && got.find("Quit\ngone\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    got = log();
  }
  EXPECT_NE(got.find("Quit\ngone\n"), std::string::npos) << got;
}

TEST_F(Faults, OnlyVerifiedCertificatesAreAccepted) {
  using S = mail::TrustSource;
  struct Case {
    const char* cert;
    const char* server;
    const char* trust;   // caFile; "" = none
    const char* bundle;  // the root bundle; "" = none beside the program
    mail::TrustSource source;  // None: refused
    const char* refusal;       // part of the reason when refused
    mail::CertificateProblem problem;
  };
  using P = mail::CertificateProblem;
  const Case cases[] = {
      {"server", "localhost", "ca.pem", "", S::TrustFile, "", P::None},
      {"server", "127.0.0.1", "ca.pem", "", S::TrustFile, "", P::None},
      {"server", "localhost", "", "", S::None, "unable to get local issuer certificate", P::UntrustedIssuer},
      // The bundle is asked when the first source lacks the issuer.
      {"server", "localhost", "", "ca.pem", S::RootBundle, "", P::None},
      {"server", "127.0.0.1", "", "ca.pem", S::RootBundle, "", P::None},
      {"server", "localhost", "", "selfsigned.pem", S::None, "程序自带的根证书：unable to get local issuer certificate",
       P::UntrustedIssuer},
      {"server", "localhost", "", "missing.pem", S::None, "unable to get local issuer certificate", P::UntrustedIssuer},
      {"selfsigned", "localhost", "", "", S::None, "self-signed certificate", P::UntrustedIssuer},
      {"selfsigned", "localhost", "ca.pem", "", S::None, "self-signed certificate", P::UntrustedIssuer},
      {"selfsigned", "localhost", "selfsigned.pem", "", S::TrustFile, "", P::None},
      {"selfsigned", "localhost", "", "selfsigned.pem", S::RootBundle, "", P::None},
      {"expired", "localhost", "", "", S::None, "unable to get local issuer certificate", P::UntrustedIssuer},
      {"expired", "localhost", "ca.pem", "", S::None, "certificate has expired", P::Expired},
      {"expired", "localhost", "", "ca.pem", S::None, "程序自带的根证书：certificate has expired", P::Expired},
      // A wrong name is refused by every source.
      {"wronghost", "localhost", "", "", S::None, "unable to get local issuer certificate", P::UntrustedIssuer},
      {"wronghost", "localhost", "ca.pem", "", S::None, "hostname mismatch", P::WrongName},
      {"wronghost", "localhost", "ca.pem", "ca.pem", S::None, "hostname mismatch", P::WrongName},
      {"wronghost", "localhost", "", "ca.pem", S::None, "程序自带的根证书：hostname mismatch", P::WrongName},
      {"wronghost", "127.0.0.1", "ca.pem", "", S::None, "IP address mismatch", P::WrongName},
      {"wronghost", "127.0.0.1", "", "ca.pem", S::None, "程序自带的根证书：IP address mismatch", P::WrongName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.server + " trusting " + c.trust + ", bundle " + c.bundle);
    ASSERT_TRUE(startServer({}, c.cert));
    const int before = mail::test::openDescriptors();
    const bool accepted = c.source != S::None;
    {
      mail::MailSession s;
      prepare(s, c.trust);
      s.setRootBundle(*c.bundle ? certs_.file(c.bundle) : "");
      EXPECT_EQ(s.connect(c.server, server_.port(), mail::test::kUser, mail::test::kPassword), accepted)
          << s.lastError();
      const mail::SessionReport& r = s.report();
      EXPECT_EQ(r.trustedBy, c.source) << mail::trustSourceName(r.trustedBy);
      EXPECT_EQ(r.certificateProblem, c.problem) << mail::certificateProblemName(r.certificateProblem);
      EXPECT_EQ(r.certificateSubject, std::string("/CN=") + (std::string(c.cert) == "selfsigned" ? "localhost" : c.cert));
      if (!accepted) {
        EXPECT_EQ(s.lastError().rfind("证书不被接受：", 0), 0u) << s.lastError();
        EXPECT_NE(r.certificateRefusal.find(c.refusal), std::string::npos) << r.certificateRefusal;
        EXPECT_EQ(r.error.kind, mail::FailureKind::CertificateRefused);
        EXPECT_FALSE(s.isOpen());
      } else {
        EXPECT_EQ(r.certificateRefusal, "");
        EXPECT_FALSE(r.tlsVersion.empty());
      }
    }
    EXPECT_EQ(mail::test::openDescriptors(), before);
    // Nothing at all is sent on a connection whose certificate was refused.
    const std::string got = logWhenGone();
    EXPECT_EQ(got.find("EHLO") != std::string::npos, accepted) << got;
  }
  // A trust file that cannot be read fails, it is not skipped, and nothing
  // is sent on that connection.
  ASSERT_TRUE(startServer({}));
  mail::MailSession s;
  prepare(s, "missing.pem");
  EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword));
  EXPECT_EQ(s.lastError(), "证书不被接受：无法读取 " + certs_.file("missing.pem") + " 里的受信任证书");
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::CertificateRefused);
  EXPECT_EQ(logWhenGone().find("EHLO"), std::string::npos);
}

TEST_F(Faults, TheWholeConnectIsBoundedEvenWithLongReplyTimeOuts) {
  ASSERT_TRUE(startServer({"--fault", "ehlo:stall"}));
  mail::MailSession s;
  s.setTrustFile(certs_.file("ca.pem"));
  mail::MailTimeouts t;  // 20 s per reply ...
  t.wholeConnect = 700;  // ... but the whole connect within 0.7 s
  s.setTimeouts(t);
  const auto start = Clock::now();
  EXPECT_FALSE(s.connect("localhost", server_.port(), mail::test::kUser, mail::test::kPassword));
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(s.lastError(), "EHLO：没有按时回复");
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::TimeOut);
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
    EXPECT_EQ(s.lastError(), "EHLO：没有可用的回复");
    EXPECT_EQ(s.report().error.kind, mail::FailureKind::Ehlo);
  }
}
