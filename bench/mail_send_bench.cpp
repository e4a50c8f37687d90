// Sends the same message with a 1 MiB attachment to a local TLS mail server,
// alternately with MailSession and with curl (smtps://, --upload-file), and
// prints the median time of each and their ratio.
//
// Run through bench/mail_send_bench.sh, which starts the server and passes
// QP_MAIL_SERVER_PORT and QP_MAIL_CA_FILE.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mail/mail_session.h"
#include "mail/mime_message.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kUser = "guest@test.example";
const char* const kPassword = "secret";
const char* const kDate = "Wed, 01 May 2019 14:03:09 +0800";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* port = std::getenv("QP_MAIL_SERVER_PORT");
  const char* ca = std::getenv("QP_MAIL_CA_FILE");
  if (!port || !ca) {
    std::fprintf(stderr, "run me through bench/mail_send_bench.sh\n");
    return 2;
  }
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  const std::string curl = argc > 2 ? argv[2] : "/usr/bin/curl";
  const rt::Text subject = "网吧留言";
  const rt::Text body = "这是一条测试留言。";
  rt::Bytes attachment(1 << 20);
  for (std::size_t i = 0; i < attachment.size(); ++i)
    attachment[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);

  // curl sends the same bytes as the session; it adds the end-of-data mark itself.
  std::vector<mail::MailAttachment> list = {{"dsc.jpg", attachment}};
  mail::MimeMessage m;
  m.sender = {"", kUser};
  m.to = {{"", "a@x.cn"}};
  m.subject = subject;
  m.replyTo = m.sender;
  m.body = body;
  m.attachments = &list;
  m.date = kDate;
  m.messageId = "<bench@test.example>";
  rt::Text text = mail::buildMimeMessage(m);
  text.resize(text.size() - 3);
  const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qp-bench-message.eml";
  std::ofstream(file, std::ios::binary) << text;

  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    {
      mail::MailSession s;
      s.setTrustFile(ca);
      s.setMessageStamp({[] { return rt::Text(kDate); }, [](const rt::Text&) { return rt::Text("<bench@test.example>"); }});
      if (!s.connect("localhost", std::atoi(port), kUser, kPassword)) {
        std::fprintf(stderr, "connect failed: %s\n", s.lastError().c_str());
        return 1;
      }
      s.addAttachmentData("dsc.jpg", attachment);
      const rt::Text result = s.sendMail(subject, body, "a@x.cn", "", "", kUser, kUser);
      if (!result.empty()) {
        std::fprintf(stderr, "sendMail failed: %s\n", result.c_str());
        return 1;
      }
      s.close();
    }
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    start = Clock::now();
    const int rc = run({curl, "-s", "-S", "--url", "smtps://localhost:" + std::string(port), "--cacert", ca,
                        "--mail-from", kUser, "--mail-rcpt", "a@x.cn", "--user",
                        std::string(kUser) + ":" + kPassword, "--upload-file", file});
    theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (rc != 0) {
      std::fprintf(stderr, "curl failed with %d\n", rc);
      return 1;
    }
  }
  std::remove(file.c_str());
  const double a = median(ours), b = median(theirs);
  std::printf("message %zu bytes, %d runs each, alternating\n", text.size(), runs);
  std::printf("MailSession median %.1f ms\n", a);
  std::printf("curl        median %.1f ms\n", b);
  std::printf("ratio MailSession/curl %.2f (below 1: faster than curl)\n", a / b);
  return 0;
}
