// A guest never waits long: with the session's own time limits, whatever the
// server (or the name server) does, connect and sendMail end within
// MailTimeouts::wholeSession together.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "mail/mail_session.h"
#include "tests/mail/mail_servers.h"

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A TCP port whose connections the kernel accepts and nobody ever serves.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      ADD_FAILURE() << "no listener: " << std::strerror(errno);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Attempt {
  bool connected = false;
  rt::Text result;
  mail::FailureKind kind = mail::FailureKind::None;
  rt::Text reason;
  long long milliseconds = 0;
};

// connect, then sendMail when connected, with the default time limits.
Attempt sendOnce(int port, bool useSsl, const std::string& caFile) {
  Attempt a;
  mail::MailSession s;
  s.setTrustFile(caFile);
  const Clock::time_point start = Clock::now();
  a.connected = s.connect("127.0.0.1", port, mail::test::kUser, mail::test::kPassword, useSsl);
  if (a.connected) a.result = s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, "");
  a.milliseconds = msSince(start);
  a.kind = s.report().error.kind;
  a.reason = s.report().error.reason;
  return a;
}

}  // namespace

TEST(TimeBudget, DefaultsLeaveTheGuestsMinuteRoomForThePrompt) {
  const mail::MailTimeouts t;
  EXPECT_LE(t.wholeSession, 55000);
  EXPECT_LE(t.wholeConnect, t.wholeSession);
  EXPECT_LE(t.wholeSend, t.wholeSession);
}

TEST(TimeBudget, ASilentListenerAndASlowServerEndWithinTheSessionBound) {
  mail::test::Certificates certs;
  qptest::TempFolder logs;
  // Every reply 6.2 s late: the login (five replies) fits in wholeConnect, the
  // envelope and the message do not fit in what is left of wholeSession.
  mail::test::ServerProcess slow;
  ASSERT_TRUE(slow.start({"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"), "--cert",
                          certs.file("server.pem"), "--key", certs.file("server.key"), "--log", logs.file("log"),
                          "--delay", "6.2"}));
  SilentListener silent;
  const std::string ca = certs.file("ca.pem");
  Attempt quietTls, quietAny, sluggish;
  std::thread a([&] { quietTls = sendOnce(silent.port(), true, ca); });
  std::thread b([&] { quietAny = sendOnce(silent.port(), false, ca); });
  std::thread c([&] { sluggish = sendOnce(slow.port(), true, ca); });
  a.join();
  b.join();
  c.join();

  const mail::MailTimeouts limits;
  for (const Attempt* attempt : {&quietTls, &quietAny}) {
    EXPECT_FALSE(attempt->connected);
    EXPECT_EQ(attempt->kind, mail::FailureKind::TimeOut) << attempt->reason;
    EXPECT_LE(attempt->milliseconds, limits.wholeConnect + 1000);
  }
  EXPECT_TRUE(sluggish.connected) << sluggish.reason;
  EXPECT_EQ(sluggish.result, "未知错误");
  EXPECT_EQ(sluggish.kind, mail::FailureKind::TimeOut) << sluggish.reason;
  EXPECT_GE(sluggish.milliseconds, limits.wholeSession - 1000);
  EXPECT_LE(sluggish.milliseconds, limits.wholeSession + 1000);
}

// The name server does not answer: the look-up ends at the connect's bound.
// Runs in a child of its own network and mount namespaces, where a UDP port 53
// of this test's swallows every question and /etc/resolv.conf points there.
TEST(TimeBudget, AnUnansweredNameLookupEndsAtTheDeadline) {
  if (!std::getenv("QP_DNS_BLACK_HOLE")) {
    qptest::TempFolder dir;
    const std::string resolv = dir.file("resolv.conf");
    std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:30 attempts:3\n";
    const int code = mail::test::runThisTestInChild("TimeBudget.AnUnansweredNameLookupEndsAtTheDeadline",
                                                  {"QP_DNS_BLACK_HOLE=1"}, {"/usr/bin/unshare", "-m", "-n"},
                                                  "mount --bind " + resolv + " /etc/resolv.conf");
    EXPECT_EQ(code, 0) << "the test in the namespaces failed (its output is above)";
    return;
  }
  // The new network namespace has its loopback interface down.
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  ASSERT_EQ(::ioctl(control, SIOCGIFFLAGS, &lo), 0) << std::strerror(errno);
  lo.ifr_flags |= IFF_UP;
  ASSERT_EQ(::ioctl(control, SIOCSIFFLAGS, &lo), 0) << std::strerror(errno);
  ::close(control);
  const int hole = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(hole, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);

  mail::MailSession s;
  mail::MailTimeouts t;
  t.wholeConnect = 2000;
  s.setTimeouts(t);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(s.connect("mail.black-hole.example", 465, mail::test::kUser, mail::test::kPassword));
  const long long took = msSince(start);
  EXPECT_GE(took, 1900);
  EXPECT_LE(took, 3000);
  EXPECT_EQ(s.report().error.kind, mail::FailureKind::TimeOut);
  EXPECT_EQ(s.lastError().rfind("cannot resolve mail.black-hole.example", 0), 0u) << s.lastError();
  ::close(hole);
}
