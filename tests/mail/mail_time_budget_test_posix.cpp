// A guest never waits long: with the session's own time limits, whatever the
// server (or the name server) does, connect and sendMail end within
// MailTimeouts::wholeSession together.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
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

// A caFile that takes long to read, as one on a slow network share: a FIFO
// whose writer holds back the first reading for `delay`; later readings get
// the file at once.
class SlowTrustFile {
 public:
  SlowTrustFile(const std::string& pem, std::chrono::milliseconds delay) : path_(folder_.file("slow-ca.pem")) {
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    writer_ = std::thread([this, pem, delay] {
      for (bool first = true; !stop_;) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails until a reader opens
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        if (first) std::this_thread::sleep_for(delay);
        first = false;
        if (::write(fd, pem.data(), pem.size()) != static_cast<ssize_t>(pem.size())) ADD_FAILURE() << "short write";
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the reader sees the end first
      }
    });
  }
  ~SlowTrustFile() {
    stop_ = true;
    writer_.join();
  }
  const std::string& path() const { return path_; }

 private:
  qptest::TempFolder folder_;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

struct Attempt {
  bool connected = false;
  rt::Text result;
  mail::FailureKind kind = mail::FailureKind::None;
  rt::Text reason;
  long long milliseconds = 0;
};

// connect, then sendMail when connected, then close, with the default time
// limits: all a guest waits for before the prompt.
Attempt sendOnce(int port, bool useSsl, const std::string& caFile) {
  Attempt a;
  mail::MailSession s;
  s.setTrustFile(caFile);
  const Clock::time_point start = Clock::now();
  a.connected = s.connect("127.0.0.1", port, mail::test::kUser, mail::test::kPassword, useSsl);
  if (a.connected) a.result = s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, "");
  s.close();
  a.milliseconds = msSince(start);
  a.kind = s.report().error.kind;
  a.reason = s.report().error.reason;
  return a;
}

}  // namespace

// With the default limits a server that stops answering at any step lets the
// guest go well within the minute: connect, sendMail and close, measured.
TEST(TimeBudget, DefaultsLeaveTheGuestsMinuteRoomForThePrompt) {
  mail::test::Certificates certs;
  qptest::TempFolder logs;
  const std::vector<std::string> steps = {"greeting", "ehlo", "auth", "user", "pass", "mail", "rcpt", "data", "end"};
  std::vector<std::unique_ptr<mail::test::ServerProcess>> servers;
  for (const std::string& step : steps) {
    servers.push_back(std::make_unique<mail::test::ServerProcess>());
    ASSERT_TRUE(servers.back()->start({"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"), "--cert",
                                       certs.file("server.pem"), "--key", certs.file("server.key"), "--log",
                                       logs.file(step + ".log"), "--fault", step + ":stall"}));
  }
  std::vector<Attempt> attempts(steps.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < steps.size(); ++i)
    threads.emplace_back([&, i] { attempts[i] = sendOnce(servers[i]->port(), true, certs.file("ca.pem")); });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i] + " stalls");
    EXPECT_EQ(attempts[i].kind, mail::FailureKind::TimeOut) << attempts[i].reason;
    EXPECT_EQ(attempts[i].connected, i >= 5);  // the envelope's steps come after the login
    // A second of the minute left for the prompt, and more.
    EXPECT_LE(attempts[i].milliseconds, 59000);
  }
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
  // The close too, and still a second of the guest's minute left for the prompt.
  EXPECT_LE(sluggish.milliseconds, 59000);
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
  EXPECT_EQ(s.lastError().rfind("无法解析 mail.black-hole.example：", 0), 0u) << s.lastError();
  ::close(hole);
}

// The trust decision may take long (a chain engine fetching roots, a caFile on
// a slow share): the SMTP dialogue's bounds start after it. When the session's
// own bound is what cuts a later wait short, the record says the trust
// decision took the time.
TEST(TimeBudget, TheDialoguesBoundsStartAfterTheTrustDecision) {
  mail::test::Certificates certs;
  qptest::TempFolder logs;
  const std::string ca = mail::test::readWholeFile(certs.file("ca.pem"));
  struct Case {
    const char* serverDelay;  // seconds every reply comes late
    long long wholeConnect;
    long long wholeSession;
    bool connected;
  };
  const Case cases[] = {
      // 4 s of trust decision, a connect bound of 3 s: the dialogue still has its 3 s.
      {"0", 3000, 20000, true},
      // Each reply 1 s late, 6.5 s for the whole session: the login runs into
      // the session's end, which the trust decision brought near.
      {"1.0", 30000, 6500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("replies ") + c.serverDelay + " s late");
    mail::test::ServerProcess server;
    ASSERT_TRUE(server.start({"/usr/bin/python3", mail::test::serverScript("smtp_fault_server.py"), "--cert",
                              certs.file("server.pem"), "--key", certs.file("server.key"), "--log", logs.file("log"),
                              "--delay", c.serverDelay}));
    SlowTrustFile trust(ca, std::chrono::milliseconds(4000));
    mail::MailSession s;
    s.setTrustFile(trust.path());
    mail::MailTimeouts t;
    t.reply = 3000;
    t.wholeConnect = c.wholeConnect;
    t.wholeSession = c.wholeSession;
    s.setTimeouts(t);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(s.connect("localhost", server.port(), mail::test::kUser, mail::test::kPassword), c.connected)
        << s.lastError();
    const mail::SessionReport& r = s.report();
    EXPECT_GE(r.trustMilliseconds, 3800);
    EXPECT_EQ(r.trustedBy, mail::TrustSource::TrustFile);
    if (c.connected) {
      EXPECT_FALSE(r.trustTookTheTime);
      EXPECT_EQ(s.sendMail("s", "b", "a@x.cn", "", "", mail::test::kUser, ""), "");
    } else {
      EXPECT_LE(msSince(start), c.wholeSession + 1000);
      EXPECT_EQ(r.error.kind, mail::FailureKind::TimeOut);
      EXPECT_TRUE(r.trustTookTheTime);
      EXPECT_NE(r.error.reason.find("没有按时回复（证书信任判定用了 "), std::string::npos)
          << r.error.reason;
    }
    s.close();
  }
}
