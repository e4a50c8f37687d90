#include "configtool/server_probe.h"

#include "mail/ehlo_name.h"
#include "mail/openssl_api.h"
#include "mail/reply_text.h"
#include "mail/smtp_extensions.h"
#include "mail/smtp_reply_reader.h"
#include "mail/tls_channel.h"
#include "runtime/host_name.h"
#include "runtime/tcp_connection.h"

namespace configtool {
namespace {

constexpr long long kQuitMilliseconds = 1000;

// Reads one reply with read(buffer, size, deadline) -> count or a TcpConnection end.
template <typename Read>
rt::Text readGreeting(Read read, rt::Deadline deadline, rt::Text* why) {
  mail::SmtpReplyReader reader;
  char buffer[1024];
  for (;;) {
    const int n = read(buffer, sizeof buffer, deadline);
    if (n == rt::TcpConnection::kTimedOut) {
      *why = "没有在时限内问候";
      return rt::Text();
    }
    if (n <= 0) {
      *why = "服务器关闭了连接，没有问候";
      return rt::Text();
    }
    const mail::SmtpReplyReader::State state = reader.feed(buffer, static_cast<std::size_t>(n));
    if (state == mail::SmtpReplyReader::State::Complete) return mail::textOfReply(reader.takeReply());
    if (state == mail::SmtpReplyReader::State::TooLarge) {
      *why = "问候太长，不像邮件服务器";
      return rt::Text();
    }
  }
}

ProbeAttempt tryCandidate(const rt::Text& host, const ProbeCandidate& candidate, const ProbeOptions& options,
                          rt::Deadline deadline) {
  ProbeAttempt attempt;
  attempt.candidate = candidate;
  rt::TcpConnection tcp;
  rt::Text why;
  if (!tcp.open(host, candidate.port, options.connectPerAddress, deadline, &why)) {
    attempt.outcome = "连不上：" + why;
    attempt.nameUnresolved = tcp.trace().addresses.empty() &&
                             (tcp.failure() == rt::TcpConnection::Failure::Lookup ||
                              tcp.failure() == rt::TcpConnection::Failure::TimedOut);
    return attempt;
  }
  rt::Text greeting;
  if (candidate.useSsl) {
    mail::TlsChannel tls;
    mail::TlsChannel::Settings settings;
    settings.serverName = host;
    settings.trustFile = options.trustFile;
    settings.rootBundle = options.rootBundle;
    if (!tls.open(tcp, settings, deadline, &why)) {
      attempt.outcome = tls.outcome() == mail::TlsChannel::Outcome::PlainText
                            ? "这个端口以明文问候，不是一连上就用 TLS 的端口：" + tls.plainTextReply()
                            : "TLS 加密没有建立：" + why;
      return attempt;
    }
    greeting = readGreeting([&](char* b, std::size_t s, rt::Deadline d) { return tls.read(b, s, d); }, deadline, &why);
    if (!greeting.empty()) tls.write("QUIT\r\n", 6, rt::earlier(deadline, rt::deadlineIn(kQuitMilliseconds)));
    tls.close();
  } else {
    const auto receive = [&](char* b, std::size_t s, rt::Deadline d) { return tcp.receive(b, s, d); };
    greeting = readGreeting(receive, deadline, &why);
    if (greeting.compare(0, 3, "220") == 0) {
      // A port in plain text is only of use when it offers STARTTLS: the
      // password never goes in the clear. EHLO asks.
      bool ipv6 = false;
      const rt::Text local = tcp.localAddress(&ipv6);
      const rt::Text ehlo = "EHLO " + mail::ehloName(rt::localHostName(), local, ipv6) + "\r\n";
      rt::Text reply;
      if (tcp.sendAll(ehlo.data(), ehlo.size(), deadline)) reply = readGreeting(receive, deadline, &why);
      if (reply.compare(0, 3, "250") != 0) {
        tcp.close();
        attempt.outcome = "问候了，但" + (reply.empty() ? rt::Text("没有回答 EHLO") : "拒绝了 EHLO：" + mail::firstLine(reply));
        return attempt;
      }
      if (!mail::offersExtension(reply, "STARTTLS")) {
        tcp.sendAll("QUIT\r\n", 6, rt::earlier(deadline, rt::deadlineIn(kQuitMilliseconds)));
        tcp.close();
        attempt.outcome = "问候了，但不提供 STARTTLS 加密（" + mail::firstLine(greeting) + "）";
        return attempt;
      }
    }
    if (!greeting.empty()) tcp.sendAll("QUIT\r\n", 6, rt::earlier(deadline, rt::deadlineIn(kQuitMilliseconds)));
  }
  tcp.close();
  if (greeting.empty()) {
    attempt.outcome = why;
    return attempt;
  }
  attempt.outcome = mail::firstLine(greeting);
  attempt.greeted = greeting.compare(0, 3, "220") == 0;
  if (!attempt.greeted) attempt.outcome = "问候不是 220：" + attempt.outcome;
  return attempt;
}

}  // namespace

rt::Text probeHostOf(const rt::Text& domain) { return "smtp." + domain; }

ProbeResult probeSmtpServer(const rt::Text& host, const ProbeOptions& options, rt::Deadline deadline) {
  ProbeResult result;
  result.server = host;
  // TLS only with the program's own libraries: without them a TLS port is
  // not tried (it is named with the reason), a plain one still is.
  const rt::Text tlsProblem = mail::ossl::unavailableLibraries();
  if (tlsProblem.empty()) mail::ossl::initialise();
  for (const ProbeCandidate& candidate : options.candidates) {
    if (rt::Clock::now() >= deadline) break;
    if (candidate.useSsl && !tlsProblem.empty()) {
      ProbeAttempt skipped;
      skipped.candidate = candidate;
      rt::Text why = tlsProblem;
      for (std::size_t at = why.find("\r\n"); at != rt::Text::npos; at = why.find("\r\n", at))
        why.replace(at, 2, "；");
      skipped.outcome = "没有试：加密库不能用（" + why + "）";
      result.attempts.push_back(skipped);
      continue;
    }
    const rt::Deadline end = rt::earlier(deadline, rt::deadlineIn(options.perCandidate));
    result.attempts.push_back(tryCandidate(host, candidate, options, end));
    if (result.attempts.back().greeted) {
      result.found = true;
      result.kept = candidate;
      break;
    }
    // The name did not resolve: the next port would ask the same question again.
    if (result.attempts.back().nameUnresolved) break;
  }
  return result;
}

}  // namespace configtool
