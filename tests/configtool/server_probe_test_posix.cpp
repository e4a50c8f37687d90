// 自动检测 against the real test servers on 127.0.0.1: which port greets, in
// which way, within the time given.
#include <gtest/gtest.h>

#include <chrono>

#include "configtool/server_probe.h"
#include "runtime/deadline.h"
#include "tests/mail/mail_servers.h"
#include "tests/support/test_support.h"

namespace {

using configtool::ProbeCandidate;
using configtool::ProbeOptions;

class ServerProbe : public testing::Test {
 protected:
  // A server of tests/servers/smtp_test_server.py in the given mode.
  int start(mail::test::ServerProcess& server, const char* mode) {
    EXPECT_TRUE(server.start({"/usr/bin/python3", mail::test::serverScript("smtp_test_server.py"), "--cert",
                              certs_.file("server.pem"), "--key", certs_.file("server.key"), "--maildir",
                              mail_.path(), "--mode", mode}));
    return server.port();
  }
  ProbeOptions options(std::vector<ProbeCandidate> candidates) {
    ProbeOptions o;
    o.candidates = std::move(candidates);
    o.trustFile = certs_.file("ca.pem");
    return o;
  }
  mail::test::Certificates certs_;
  qptest::TempFolder mail_;
};

TEST_F(ServerProbe, TheTlsPortIsKeptWhenItGreets) {
  mail::test::ServerProcess implicit, starttls;
  const int tls = start(implicit, "implicit"), plain = start(starttls, "starttls");
  const configtool::ProbeResult r =
      configtool::probeSmtpServer("localhost", options({{tls, true}, {plain, false}}), rt::deadlineIn(30000));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.kept.port, tls);
  EXPECT_TRUE(r.kept.useSsl);
  ASSERT_EQ(r.attempts.size(), 1u);  // the STARTTLS port is not tried
  EXPECT_EQ(r.attempts[0].outcome.compare(0, 4, "220 "), 0) << r.attempts[0].outcome;
}

TEST_F(ServerProbe, ThePlainPortIsKeptWhenTheTlsPortDoesNotGreet) {
  mail::test::ServerProcess starttls;
  const int plain = start(starttls, "starttls");
  // Nothing listens on the first: the connection is refused.
  mail::test::ServerProcess gone;
  const int refused = start(gone, "implicit");
  gone.stop();
  const configtool::ProbeResult r =
      configtool::probeSmtpServer("127.0.0.1", options({{refused, true}, {plain, false}}), rt::deadlineIn(30000));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.kept.port, plain);
  EXPECT_FALSE(r.kept.useSsl);
  ASSERT_EQ(r.attempts.size(), 2u);
  EXPECT_FALSE(r.attempts[0].greeted);
  EXPECT_EQ(r.attempts[0].outcome.rfind("连不上", 0), 0u) << r.attempts[0].outcome;
  EXPECT_EQ(r.attempts[1].outcome.compare(0, 22, "220 mail.test.example "), 0) << r.attempts[1].outcome;
}

TEST_F(ServerProbe, APlainGreetingWhereTlsWasExpectedIsNoTlsPort) {
  mail::test::ServerProcess starttls;
  const int plain = start(starttls, "starttls");
  const configtool::ProbeResult r =
      configtool::probeSmtpServer("127.0.0.1", options({{plain, true}}), rt::deadlineIn(30000));
  EXPECT_FALSE(r.found);
  ASSERT_EQ(r.attempts.size(), 1u);
  EXPECT_NE(r.attempts[0].outcome.find("以明文问候"), std::string::npos) << r.attempts[0].outcome;
}

TEST_F(ServerProbe, AnUntrustedCertificateIsNoGreeting) {
  mail::test::ServerProcess implicit;
  const int tls = start(implicit, "implicit");
  ProbeOptions o = options({{tls, true}});
  o.trustFile.clear();
  const configtool::ProbeResult r = configtool::probeSmtpServer("localhost", o, rt::deadlineIn(30000));
  EXPECT_FALSE(r.found);
  ASSERT_EQ(r.attempts.size(), 1u);
  EXPECT_NE(r.attempts[0].outcome.find("TLS 加密没有建立"), std::string::npos) << r.attempts[0].outcome;
}

// A port that greets in plain text is kept only when its EHLO offers
// STARTTLS: without it the password would have to go in the clear.
TEST_F(ServerProbe, APlainPortIsKeptOnlyWhenItsEhloOffersStarttls) {
  const struct {
    const char* fault;  // the EHLO reply the server gives instead of its own ("" for its own)
    bool kept;
    const char* outcome;
  } cases[] = {
      {"", true, "220 fault.test "},
      {"ehlo:reply:250-mail.test.example\\r\\n250-PIPELINING\\r\\n250 AUTH LOGIN PLAIN", false,
       "问候了，但不提供 STARTTLS 加密（220 "},
      {"ehlo:reply:502 5.5.1 no EHLO here", false, "问候了，但拒绝了 EHLO：502 5.5.1 no EHLO here"},
      // A Chinese server's own words in GBK (the server writes each character
      // of its argument as one byte: these are 拒绝's GBK bytes) read as Chinese.
      {"ehlo:reply:502 5.5.1 \xc2\xbe\xc3\x9c\xc2\xbe\xc3\xb8", false, "问候了，但拒绝了 EHLO：502 5.5.1 拒绝"},
      {"ehlo:close", false, "问候了，但没有回答 EHLO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    mail::test::ServerProcess server;
    std::vector<std::string> arguments = {"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"),
                                          "--cert", certs_.file("server.pem"), "--key", certs_.file("server.key"),
                                          "--mode", "starttls"};
    if (*c.fault) {
      arguments.push_back("--fault");
      arguments.push_back(c.fault);
    }
    ASSERT_TRUE(server.start(arguments));
    const configtool::ProbeResult r =
        configtool::probeSmtpServer("127.0.0.1", options({{server.port(), false}}), rt::deadlineIn(30000));
    EXPECT_EQ(r.found, c.kept);
    ASSERT_EQ(r.attempts.size(), 1u);
    EXPECT_EQ(r.attempts[0].greeted, c.kept);
    EXPECT_EQ(r.attempts[0].outcome.find(c.outcome), 0u) << r.attempts[0].outcome;
  }
}

TEST_F(ServerProbe, ASilentServerEndsAtEachPortsShareOfTheDeadline) {
  mail::test::ServerProcess silent;
  ASSERT_TRUE(silent.start({"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"), "--cert",
                            certs_.file("server.pem"), "--key", certs_.file("server.key"), "--mode", "starttls",
                            "--fault", "greeting:stall"}));
  ProbeOptions o = options({{silent.port(), false}, {silent.port(), false}});
  o.perCandidate = 1500;
  const auto start = std::chrono::steady_clock::now();
  const configtool::ProbeResult r = configtool::probeSmtpServer("127.0.0.1", o, rt::deadlineIn(2500));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(r.found);
  ASSERT_EQ(r.attempts.size(), 2u);
  EXPECT_EQ(r.attempts[0].outcome, "没有在时限内问候");
  // The second got what was left of the whole deadline; a bound, not a measurement.
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
