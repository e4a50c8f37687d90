#include "mail/mail_session.h"

#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "mail/base64.h"
#include "mail/certificate_trust.h"
#include "mail/ehlo_name.h"
#include "mail/mail_date.h"
#include "mail/reply_text.h"
#include "mail/smtp_extensions.h"
#include "runtime/files.h"
#include "runtime/host_name.h"
#include "runtime/secret_wipe.h"
#include "runtime/text_encoding.h"

namespace mail {
namespace {

constexpr long long kQuitMilliseconds = 2000;

// The reply code is the first three bytes, compared as text.
bool hasCode(const rt::Text& reply, const char* code) { return reply.size() >= 3 && reply.compare(0, 3, code) == 0; }
bool isPositive(const rt::Text& reply) { return reply.size() >= 3 && reply[0] == '2'; }

bool isSafeAddress(const rt::Text& address) { return address.find_first_of("\r\n") == rt::Text::npos; }

// The reason names the step and what came instead of the expected reply.
rt::Text stepReason(const char* step, const rt::Text& reply, bool timedOut, bool closed) {
  if (!reply.empty()) return rt::Text(step) + "：" + firstLine(reply);
  if (timedOut) return rt::Text(step) + "：没有按时回复";
  if (closed) return rt::Text(step) + "：服务器关闭了连接";
  return rt::Text(step) + "：没有可用的回复";
}

// Replaces every copy of the secret in the text by "***".
void blankOut(rt::Text& text, const rt::Text& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != rt::Text::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
}

// The AUTH PLAIN credential: NUL, account, NUL, password, built in *out
// (no temporary copy of the password); the caller wipes it.
void buildPlainCredential(const rt::Text& account, const rt::Text& password, rt::Text* out) {
  out->clear();
  out->reserve(account.size() + password.size() + 2);
  *out += '\0';
  *out += account;
  *out += '\0';
  *out += password;
}

// A server may echo what it received (a line it took for a command, say):
// nothing of the password, nor its base64 forms, stays in the record.
void blankOutSecrets(SessionReport& report, const rt::Text& account, const rt::Text& password) {
  if (password.empty()) return;
  rt::Text plain;
  buildPlainCredential(account, password, &plain);
  rt::Text secrets[3];
  base64EncodeSecret(plain, &secrets[0]);
  base64EncodeSecret(password, &secrets[1]);
  if (password.size() >= 4) secrets[2] = password;
  rt::wipeText(plain);
  for (rt::Text& secret : secrets) {
    for (SmtpStep& step : report.steps) {
      blankOut(step.argument, secret);
      blankOut(step.firstLine, secret);
    }
    blankOut(report.error.reason, secret);
    blankOut(report.error.reply, secret);
    blankOut(report.plainTextReply, secret);
    rt::wipeText(secret);
  }
}

}  // namespace

// Bounds a whole connect or sendMail.
class MailSession::OperationBound {
 public:
  OperationBound(MailSession& session, rt::Deadline end) : session_(session) { session_.operationEnd_ = end; }
  ~OperationBound() { session_.operationEnd_ = rt::Deadline::max(); }
  OperationBound(const OperationBound&) = delete;
  OperationBound& operator=(const OperationBound&) = delete;

 private:
  MailSession& session_;
};

MailSession::MailSession()
    : link_(std::make_unique<Link>()), rootBundle_(programRootBundle()), stamp_(defaultMessageStamp()) {
  // Binds the TLS library now, so that a missing one shows at the first session.
  ossl::initialise();
}

MailSession::~MailSession() { close(); }

bool MailSession::useClientCertificate(ossl::SslContext* context, const rt::Text& certFile,
                                       const rt::Text& keyFile) {
  return mail::useClientCertificate(context, certFile, keyFile);
}

void MailSession::releaseChannel() {
  link_->tls.close();
  link_->tcp.close();
  link_->reader.clear();
}

bool MailSession::fail(FailureKind kind, const rt::Text& reason, const rt::Text& reply) {
  report_.error = MailError{kind, reason, reply};
  releaseChannel();
  return false;
}

MailError MailSession::stepError(FailureKind kind, const char* step, const rt::Text& reply) {
  const bool timedOut = reply.empty() && lastReadEnd_ == ReadEnd::TimedOut;
  rt::Text reason = stepReason(step, reply, timedOut, lastReadEnd_ == ReadEnd::Closed);
  // The wait was cut short by the session's bound, and the trust decision
  // had taken longer than the wait got: the trust step took the time.
  const long long waited = report_.steps.empty() ? 0 : report_.steps.back().milliseconds;
  if (timedOut && lastWaitCut_ && report_.trustMilliseconds > waited) {
    report_.trustTookTheTime = true;
    reason += "（证书信任判定用了 " + std::to_string(report_.trustMilliseconds) + " ms）";
  }
  return MailError{timedOut ? FailureKind::TimeOut : kind, reason, reply};
}

bool MailSession::failStep(FailureKind kind, const char* step, const rt::Text& reply) {
  const MailError error = stepError(kind, step, reply);
  return fail(error.kind, error.reason, error.reply);
}

rt::Text MailSession::failMail(FailureKind kind, const char* step, const rt::Text& reply) {
  report_.error = stepError(kind, step, reply);
  return guestReason(report_.error);
}

bool MailSession::openConnection(const rt::Text& server, int port) {
  rt::Text why;
  const bool open = link_->tcp.open(server, port, timeouts_.connectPerAddress, operationEnd_, &why);
  const rt::TcpConnection::Trace& trace = link_->tcp.trace();
  report_.addresses = trace.addresses;
  report_.lookupMilliseconds = trace.lookupMilliseconds;
  report_.peerAddress = trace.peerAddress;
  report_.tcpMilliseconds = trace.connectMilliseconds;
  if (!open) {
    switch (link_->tcp.failure()) {
      case rt::TcpConnection::Failure::Lookup: return fail(FailureKind::Dns, why);
      case rt::TcpConnection::Failure::Refused: return fail(FailureKind::ConnectRefused, why);
      case rt::TcpConnection::Failure::TimedOut: return fail(FailureKind::TimeOut, why);
      default: return fail(FailureKind::Connect, why);
    }
  }
  bool ipv6 = false;
  const rt::Text local = link_->tcp.localAddress(&ipv6);
  ehloName_ = ehloName(rt::localHostName(), local, ipv6);
  return true;
}

bool MailSession::openTls(const rt::Text& server) {
  TlsChannel::Settings settings;
  settings.serverName = server;
  settings.trustFile = trustFile_;
  settings.rootBundle = rootBundle_;
  settings.skipSystemRoots = skipSystemRoots_;
  settings.certFile = certFile_;
  settings.keyFile = keyFile_;
  settings.chainEngineMilliseconds = timeouts_.chainEngine;
  settings.trustDeadline = sessionEnd_;
  rt::Text why;
  const bool open = link_->tls.open(link_->tcp, settings, operationEnd_, &why);
  const TrustVerdict& trust = link_->tls.trust();
  const TlsChannel::Outcome outcome = link_->tls.outcome();
  if (outcome == TlsChannel::Outcome::Open || outcome == TlsChannel::Outcome::CertificateRefused) {
    report_.trustMilliseconds = trust.milliseconds;
    report_.trustMaterialReused = trust.materialReused;
    // The dialogue's bound starts after the trust decision; the guest's
    // whole wait stays within the session's.
    if (operationEnd_ != rt::Deadline::max())
      operationEnd_ = rt::earlier(operationEnd_ + std::chrono::milliseconds(trust.milliseconds), sessionEnd_);
  }
  report_.certificateSubject = trust.subject;
  report_.certificateIssuer = trust.issuer;
  report_.trustedBy = trust.source;
  report_.certificateRefusal = trust.refusal;
  report_.certificateProblem = trust.problem;
  report_.plainTextReply = link_->tls.plainTextReply();
  if (open) report_.tlsVersion = link_->tls.version();
  else report_.error = MailError{FailureKind::TlsHandshake, why, rt::Text()};
  return open;
}

bool MailSession::failTls(const rt::Text& why) {
  switch (link_->tls.outcome()) {
    case TlsChannel::Outcome::TimedOut: return fail(FailureKind::TimeOut, why);
    case TlsChannel::Outcome::CertificateRefused: return fail(FailureKind::CertificateRefused, why);
    default: return fail(FailureKind::TlsHandshake, why);
  }
}

bool MailSession::connect(const rt::Text& server, int port, const rt::Text& account, const rt::Text& password,
                          bool useSsl) {
  releaseChannel();
  pipelining_ = false;
  report_ = SessionReport();
  report_.server = server;
  report_.port = port;
  const rt::Clock::time_point start = rt::Clock::now();
  sessionEnd_ = rt::deadlineIn(timeouts_.wholeSession);
  bool connected;
  {
    OperationBound bound(*this, rt::earlier(rt::deadlineIn(timeouts_.wholeConnect), sessionEnd_));
    connected = connectWithin(server, port, account, password, useSsl);
  }
  report_.connectMilliseconds = rt::millisecondsSince(start);
  if (connected) report_.error = MailError();
  blankOutSecrets(report_, account, password);
  return connected;
}

bool MailSession::connectWithin(const rt::Text& server, int port, const rt::Text& account,
                                const rt::Text& password, bool useSsl) {
  if (!openConnection(server, port)) return false;
  if (useSsl) {
    if (!openTls(server)) return failTls(report_.error.reason);
    report_.mode = TransportMode::ImplicitTls;
  } else {
    // Never a word before the server's: a STARTTLS server greets in plain
    // text, an implicit-TLS server says nothing until the client's
    // handshake. Either way on this one connection. A server may pause
    // before it greets (postscreen's and sendmail's greeting pause) and takes
    // a client that speaks first for a robot: only on the implicit-TLS port
    // is silence taken for a server waiting for the handshake after a short
    // wait; elsewhere the greeting has the reply's whole time.
    if (!listenForGreeting(port == kImplicitTlsPort ? timeouts_.plainGreetingWait : timeouts_.reply)) return false;
    if (link_->reader.holdsBytes()) return startTlsDialogue(server, account, password, TransportMode::StartTls);
    if (!openTls(server)) {
      // A plain greeting that came only after the wait found the handshake
      // under way, which the server took for a command: a second connection
      // waits for its greeting.
      if (link_->tls.outcome() != TlsChannel::Outcome::PlainText) return failTls(report_.error.reason);
      releaseChannel();
      if (!openConnection(server, port)) return false;
      return startTlsDialogue(server, account, password, TransportMode::StartTlsAfterLateGreeting);
    }
    report_.mode = TransportMode::ImplicitTlsAfterWait;
  }
  rt::Text ehloReply;
  if (!greetingAndEhlo(&ehloReply)) return false;
  return logIn(ehloReply, account, password);
}

// Waits up to `milliseconds` for the server's first bytes, which the reader
// keeps for the greeting. False (and the failure recorded) when the
// connection ended instead; silence is no failure.
bool MailSession::listenForGreeting(long long milliseconds) {
  const rt::Clock::time_point start = rt::Clock::now();
  const rt::Deadline wait = rt::earlier(rt::deadlineIn(milliseconds), operationEnd_);
  char buffer[2048];
  const int n = link_->tcp.receive(buffer, sizeof buffer, wait);
  if (n > 0) {
    link_->reader.feed(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n == rt::TcpConnection::kTimedOut) return true;
  lastReadEnd_ = n == rt::TcpConnection::kClosed ? ReadEnd::Closed : ReadEnd::Failed;
  lastWaitCut_ = false;
  report_.steps.push_back(SmtpStep{"", rt::Text(), rt::Text(), rt::Text(), rt::millisecondsSince(start)});
  return failStep(FailureKind::Greeting, "问候", rt::Text());
}

bool MailSession::greetingAndEhlo(rt::Text* ehloReply) {
  const rt::Text greeting = awaitReply("", rt::Text(), timeouts_.reply);
  if (!hasCode(greeting, "220")) return failStep(FailureKind::Greeting, "问候", greeting);
  *ehloReply = exchange("EHLO", ehloName_, "EHLO " + ehloName_);
  if (!hasCode(*ehloReply, "250")) return failStep(FailureKind::Ehlo, "EHLO", *ehloReply);
  return true;
}

bool MailSession::startTlsDialogue(const rt::Text& server, const rt::Text& account, const rt::Text& password,
                                   TransportMode mode) {
  report_.mode = mode;
  rt::Text reply;
  if (!greetingAndEhlo(&reply)) return false;
  if (!offersExtension(reply, "STARTTLS"))
    return fail(FailureKind::StartTls, "STARTTLS：服务器不提供", reply);
  reply = exchange("STARTTLS", rt::Text(), "STARTTLS");
  if (!hasCode(reply, "220")) return failStep(FailureKind::StartTls, "STARTTLS", reply);
  // Bytes sent before the handshake would be taken as protected later.
  if (link_->reader.holdsBytes()) return fail(FailureKind::StartTls, "STARTTLS：服务器在答复之后又发来了数据");
  if (!openTls(server)) return failTls(report_.error.reason);
  reply = exchange("EHLO", ehloName_, "EHLO " + ehloName_);
  if (!hasCode(reply, "250")) return failStep(FailureKind::Ehlo, "STARTTLS 之后的 EHLO", reply);
  return logIn(reply, account, password);
}

bool MailSession::logIn(const rt::Text& ehloReply, const rt::Text& account, const rt::Text& password) {
  // What the server offered after TLS decides how the envelope goes.
  pipelining_ = offersExtension(ehloReply, "PIPELINING");
  report_.pipelining = pipelining_;
  rt::Text reply;
  if (!offersAuthMechanism(ehloReply, "LOGIN") && offersAuthMechanism(ehloReply, "PLAIN")) {
    rt::Text credentials;
    buildPlainCredential(account, password, &credentials);
    rt::Text encoded;
    base64EncodeSecret(credentials, &encoded);
    rt::wipeText(credentials);
    rt::Text line;
    line.reserve(11 + encoded.size());
    line += "AUTH PLAIN ";
    line += encoded;
    rt::wipeText(encoded);
    reply = exchangeSecret("AUTH", line);
    if (!hasCode(reply, "235")) return failStep(FailureKind::Auth, "AUTH PLAIN", reply);
    return true;
  }
  reply = exchange("AUTH", rt::Text(), "Auth login");
  if (!hasCode(reply, "334")) return failStep(FailureKind::Auth, "Auth login", reply);
  // Each line is made in place: no moved-from string keeps a copy.
  rt::Text line;
  base64EncodeSecret(account, &line);
  reply = exchangeSecret("（账号）", line);
  if (!hasCode(reply, "334")) return failStep(FailureKind::Auth, "账号", reply);
  base64EncodeSecret(password, &line);
  reply = exchangeSecret("（密码）", line);
  if (!hasCode(reply, "235")) return failStep(FailureKind::Auth, "密码", reply);
  return true;
}

rt::Text MailSession::exchange(const char* command, const rt::Text& argument, const rt::Text& line) {
  const rt::Clock::time_point start = rt::Clock::now();
  if (sendText(line, true) < 0) {
    lastReadEnd_ = ReadEnd::Failed;
    report_.steps.push_back(SmtpStep{command, argument, "", "", rt::millisecondsSince(start)});
    return rt::Text();
  }
  rt::Text reply = readReply();
  report_.steps.push_back(
      SmtpStep{command, argument, reply.substr(0, 3), firstLine(reply), rt::millisecondsSince(start)});
  return reply;
}

// Sends a line that holds a secret with its CR LF and wipes every copy made.
rt::Text MailSession::exchangeSecret(const char* label, rt::Text& secretLine) {
  const rt::Clock::time_point start = rt::Clock::now();
  rt::Text wire;
  wire.reserve(secretLine.size() + 2);
  wire += secretLine;
  wire += "\r\n";
  rt::wipeText(secretLine);
  const bool sent = link_->tcp.isOpen() &&
                    writeAll(wire.data(), wire.size(),
                             operationEnd_ != rt::Deadline::max() ? operationEnd_ : rt::deadlineIn(timeouts_.reply));
  rt::wipeText(wire);
  rt::Text reply;
  if (sent) reply = readReply();
  else lastReadEnd_ = ReadEnd::Failed;
  report_.steps.push_back(SmtpStep{label, rt::Text(), reply.substr(0, 3), firstLine(reply), rt::millisecondsSince(start)});
  return reply;
}

rt::Text MailSession::awaitReply(const char* command, const rt::Text& argument, long long milliseconds) {
  const rt::Clock::time_point start = rt::Clock::now();
  rt::Text reply = readReplyWithin(milliseconds);
  report_.steps.push_back(
      SmtpStep{command, argument, reply.substr(0, 3), firstLine(reply), rt::millisecondsSince(start)});
  return reply;
}

int MailSession::receiveSome(char* buffer, std::size_t size, rt::Deadline deadline) {
  if (link_->tls.isOpen()) return link_->tls.read(buffer, size, deadline);
  return link_->tcp.receive(buffer, size, deadline);
}

bool MailSession::writeAll(const char* data, std::size_t size, rt::Deadline deadline) {
  if (link_->tls.isOpen()) return link_->tls.write(data, size, deadline);
  return link_->tcp.sendAll(data, size, deadline);
}

rt::Text MailSession::readReplyWithin(long long milliseconds) {
  lastReadEnd_ = ReadEnd::None;
  lastWaitCut_ = false;
  if (!link_->tcp.isOpen()) {
    lastReadEnd_ = ReadEnd::Failed;
    return rt::Text();
  }
  const rt::Deadline own = rt::deadlineIn(milliseconds);
  const rt::Deadline deadline = rt::earlier(own, operationEnd_);
  char buffer[2048];
  for (;;) {
    switch (link_->reader.state()) {
      case SmtpReplyReader::State::Complete:
        return textOfReply(link_->reader.takeReply());
      case SmtpReplyReader::State::TooLarge:
        link_->reader.clear();
        lastReadEnd_ = ReadEnd::TooLarge;
        return rt::Text();
      case SmtpReplyReader::State::NeedMore:
        break;
    }
    const int n = receiveSome(buffer, sizeof buffer, deadline);
    if (n <= 0) {
      link_->reader.clear();  // a cut reply is no reply
      lastReadEnd_ = n == rt::TcpConnection::kTimedOut ? ReadEnd::TimedOut
                     : n == rt::TcpConnection::kClosed ? ReadEnd::Closed
                                                       : ReadEnd::Failed;
      lastWaitCut_ = lastReadEnd_ == ReadEnd::TimedOut && deadline < own;
      return rt::Text();
    }
    link_->reader.feed(buffer, static_cast<std::size_t>(n));
  }
}

rt::Text MailSession::readReply() { return readReplyWithin(timeouts_.reply); }

rt::Text MailSession::sendCommand(const rt::Text& line, bool appendCrlf) {
  if (sendText(line, appendCrlf) < 0) return rt::Text();
  return readReply();
}

int MailSession::sendText(const rt::Text& text, bool appendCrlf) {
  if (!link_->tcp.isOpen()) return -1;
  const rt::Deadline deadline =
      operationEnd_ != rt::Deadline::max() ? operationEnd_ : rt::deadlineIn(timeouts_.reply);
  // The message goes without a copy; a command line with its CR LF in one write.
  if (appendCrlf) {
    const rt::Text line = text + "\r\n";
    if (!writeAll(line.data(), line.size(), deadline)) return -1;
  } else if (!writeAll(text.data(), text.size(), deadline)) {
    return -1;
  }
  return static_cast<int>(text.size() + (appendCrlf ? 2 : 0));
}

bool MailSession::writeMessage(const MimeMessage& message) {
  if (!link_->tcp.isOpen()) return false;
  const rt::Deadline deadline =
      operationEnd_ != rt::Deadline::max() ? operationEnd_ : rt::deadlineIn(timeouts_.reply);
  // The message is written as it is made, in writes of about 64 KiB: an
  // attachment's base64 is never held whole.
  constexpr std::size_t kWriteSize = 64 * 1024;
  rt::Text pending;
  pending.reserve(2 * kWriteSize);
  const bool written = writeMimeMessage(message, [&](const char* data, std::size_t size) {
    pending.append(data, size);
    if (pending.size() < kWriteSize) return true;
    const bool ok = writeAll(pending.data(), pending.size(), deadline);
    pending.clear();
    return ok;
  });
  return written && (pending.empty() || writeAll(pending.data(), pending.size(), deadline));
}

namespace {

// QUIT and the closing alert on a connection the session gave up: QUIT's
// reply within its bound, then the closing alert within its own.
void sayGoodbye(rt::TcpConnection& tcp, TlsChannel& tls, SmtpReplyReader& reader, long long quitMilliseconds) {
  const rt::Deadline end = rt::deadlineIn(quitMilliseconds);
  static const char kQuit[] = "Quit\r\n";
  const bool sent = tls.isOpen() ? tls.write(kQuit, sizeof kQuit - 1, end) : tcp.sendAll(kQuit, sizeof kQuit - 1, end);
  char buffer[512];
  while (sent && reader.state() == SmtpReplyReader::State::NeedMore) {
    const int n = tls.isOpen() ? tls.read(buffer, sizeof buffer, end) : tcp.receive(buffer, sizeof buffer, end);
    if (n <= 0) break;
    reader.feed(buffer, static_cast<std::size_t>(n));
  }
  tls.close();
  tcp.close();
}

}  // namespace

void MailSession::closeInBackground() {
  clearAttachments();
  if (!link_->tcp.isOpen()) {
    releaseChannel();
    return;
  }
  report_.steps.push_back(SmtpStep{"QUIT", rt::Text(), rt::Text(), rt::Text(), 0});
  const long long quit = kQuitMilliseconds < timeouts_.reply ? kQuitMilliseconds : timeouts_.reply;
  std::unique_ptr<Link> leaving = std::move(link_);
  link_ = std::make_unique<Link>();
  try {
    std::thread([link = std::move(leaving), quit] { sayGoodbye(link->tcp, link->tls, link->reader, quit); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the connection went with the thread's state,
    // closed without QUIT.
  }
}

void MailSession::close() {
  clearAttachments();
  if (link_->tcp.isOpen()) {
    OperationBound bound(*this, rt::deadlineIn(kQuitMilliseconds < timeouts_.reply ? kQuitMilliseconds
                                                                                     : timeouts_.reply));
    sendText("Quit", true);  // the reply is not awaited
    report_.steps.push_back(SmtpStep{"QUIT", rt::Text(), rt::Text(), rt::Text(), 0});
  }
  releaseChannel();
}

rt::Text MailSession::takeEnvelope(const rt::Text& to, const rt::Text& cc, const rt::Text& bcc, const rt::Text& from,
                                   const rt::Text& replyTo, Envelope* e) {
  parseAddressList(from, e->from);
  parseAddressList(cc, e->cc);
  parseAddressList(bcc, e->bcc);
  parseAddressList(to, e->to);
  auto addressError = [&](const char* why) {
    report_.error = MailError{FailureKind::AddressError, why, rt::Text()};
    return guestReason(report_.error);
  };
  if (e->from.empty()) return addressError("没有发件人地址");
  if (e->to.empty()) return addressError("没有收件人地址");
  for (const auto* list : {&e->from, &e->cc, &e->bcc, &e->to})
    for (const MailAddress& a : *list)
      if (!isSafeAddress(a.address)) return addressError("地址里有换行");
  if (!replyTo.empty()) parseAddressList(replyTo, e->replyTo);
  for (const MailAddress& a : e->replyTo)
    if (!isSafeAddress(a.address)) return addressError("Reply-To 地址里有换行");
  if (e->replyTo.empty()) e->replyTo = e->from;
  if (!link_->tcp.isOpen()) {
    report_.error = MailError{FailureKind::NotConnected, "没有连接", rt::Text()};
    return guestReason(report_.error);
  }
  return rt::Text();
}

bool MailSession::sendEnvelope(const Envelope& e, const char* last, std::size_t* accepted, rt::Text* result,
                               rt::Text* lastReply) {
  *accepted = 0;
  lastReply->clear();
  if (pipelining_) return sendPipelinedEnvelope(e, last, accepted, result, lastReply);
  rt::Text reply = exchange("MAIL FROM", e.from[0].address, "MAIL FROM:<" + e.from[0].address + ">");
  if (!hasCode(reply, "250")) {
    *result = failMail(FailureKind::MailFrom, "MAIL FROM", reply);
    return false;
  }
  for (const auto* list : {&e.to, &e.cc, &e.bcc})
    for (const MailAddress& a : *list) {
      reply = exchange("RCPT TO", a.address, "RCPT TO:<" + a.address + ">");
      if (reply.empty()) {  // the dialogue is broken
        *result = failMail(FailureKind::Rcpt, "RCPT TO", reply);
        return false;
      }
      if (isPositive(reply)) ++*accepted;
      else report_.refusedRecipients.push_back(RefusedRecipient{a.address, reply});
    }
  return true;
}

// RFC 2920: the whole envelope and `last` in one write, the replies read in
// their order, each checked as if the commands had gone one by one.
bool MailSession::sendPipelinedEnvelope(const Envelope& e, const char* last, std::size_t* accepted, rt::Text* result,
                                        rt::Text* lastReply) {
  rt::Text group = "MAIL FROM:<" + e.from[0].address + ">\r\n";
  for (const auto* list : {&e.to, &e.cc, &e.bcc})
    for (const MailAddress& a : *list) group += "RCPT TO:<" + a.address + ">\r\n";
  group += rt::Text(last) + "\r\n";
  const rt::Clock::time_point start = rt::Clock::now();
  // Each reply as it comes, recorded with the time from the group's write.
  auto next = [&](const char* command, const rt::Text& argument) {
    rt::Text reply = readReply();
    report_.steps.push_back(
        SmtpStep{command, argument, reply.substr(0, 3), firstLine(reply), rt::millisecondsSince(start)});
    return reply;
  };
  if (!writeAll(group.data(), group.size(), operationEnd_)) {
    lastReadEnd_ = ReadEnd::Failed;
    report_.steps.push_back(SmtpStep{"MAIL FROM", e.from[0].address, "", "", rt::millisecondsSince(start)});
    *result = failMail(FailureKind::MailFrom, "MAIL FROM", rt::Text());
    return false;
  }
  const rt::Text sender = next("MAIL FROM", e.from[0].address);
  if (sender.empty()) {
    *result = failMail(FailureKind::MailFrom, "MAIL FROM", sender);
    return false;
  }
  const bool senderTaken = hasCode(sender, "250");
  for (const auto* list : {&e.to, &e.cc, &e.bcc})
    for (const MailAddress& a : *list) {
      const rt::Text reply = next("RCPT TO", a.address);
      if (reply.empty()) {  // the dialogue is broken
        *result = failMail(FailureKind::Rcpt, "RCPT TO", reply);
        return false;
      }
      // After a refused sender every recipient's refusal only repeats it.
      if (!senderTaken) continue;
      if (isPositive(reply)) ++*accepted;
      else report_.refusedRecipients.push_back(RefusedRecipient{a.address, reply});
    }
  *lastReply = next(last, rt::Text());
  if (lastReply->empty()) {
    const FailureKind kind = !senderTaken ? FailureKind::MailFrom
                             : rt::Text(last) == "DATA" ? FailureKind::Data
                                                        : FailureKind::Rcpt;
    *result = failMail(kind, last, *lastReply);
    return false;
  }
  if (!senderTaken) {
    if (hasCode(*lastReply, "354")) endWithoutMessage();
    *result = failMail(FailureKind::MailFrom, "MAIL FROM", sender);
    return false;
  }
  return true;
}

// A DATA the server took although no recipient was: the data ends at once,
// with no message (RFC 2920), and its reply is recorded.
void MailSession::endWithoutMessage() {
  const rt::Clock::time_point sent = rt::Clock::now();
  rt::Text reply;
  if (writeAll(".\r\n", 3, operationEnd_)) reply = readReplyWithin(timeouts_.finalReply);
  report_.steps.push_back(SmtpStep{".", rt::Text(), reply.substr(0, 3), firstLine(reply), rt::millisecondsSince(sent)});
}

rt::Text MailSession::tryEnvelope(const rt::Text& to, const rt::Text& cc, const rt::Text& bcc, const rt::Text& from) {
  const rt::Clock::time_point start = rt::Clock::now();
  report_.refusedRecipients.clear();
  report_.error = MailError();
  Envelope e;
  rt::Text result = takeEnvelope(to, cc, bcc, from, rt::Text(), &e);
  if (report_.error.failed()) return result;
  OperationBound bound(*this, rt::earlier(rt::deadlineIn(timeouts_.wholeSend), sessionEnd_));
  std::size_t accepted = 0;
  rt::Text rsetReply;
  const bool answered = sendEnvelope(e, "RSET", &accepted, &result, &rsetReply);
  // The transaction ends without a message (pipelined, RSET went with the
  // envelope); RSET's reply is only recorded.
  if (!pipelining_ && (answered || report_.error.kind == FailureKind::MailFrom)) exchange("RSET", rt::Text(), "RSET");
  report_.sendMailMilliseconds = rt::millisecondsSince(start);
  if (!answered) return result;
  if (report_.refusedRecipients.empty()) return rt::Text();
  const rt::Text& refusal = report_.refusedRecipients.front().reply;
  report_.error = MailError{FailureKind::Rcpt, "RCPT TO：" + firstLine(refusal), refusal};
  return refusal;
}

rt::Text MailSession::sendMail(const rt::Text& subject, const rt::Text& body, const rt::Text& to,
                               const rt::Text& cc, const rt::Text& bcc, const rt::Text& from,
                               const rt::Text& replyTo) {
  const rt::Clock::time_point start = rt::Clock::now();
  report_.refusedRecipients.clear();
  report_.error = MailError();
  struct Elapsed {
    SessionReport& report;
    rt::Clock::time_point start;
    ~Elapsed() { report.sendMailMilliseconds = rt::millisecondsSince(start); }
  } elapsed{report_, start};

  Envelope e;
  rt::Text result = takeEnvelope(to, cc, bcc, from, replyTo, &e);
  if (report_.error.failed()) return result;

  OperationBound bound(*this, rt::earlier(rt::deadlineIn(timeouts_.wholeSend), sessionEnd_));
  std::size_t accepted = 0;
  rt::Text reply;
  if (!sendEnvelope(e, "DATA", &accepted, &result, &reply)) return result;
  if (accepted == 0) {
    // Pipelined, DATA went with the envelope: its 354 counts for nothing.
    if (pipelining_ && hasCode(reply, "354")) endWithoutMessage();
    return failMail(FailureKind::Rcpt, "RCPT TO（没有一个收件人被接受）", report_.refusedRecipients.back().reply);
  }
  if (!pipelining_) reply = exchange("DATA", rt::Text(), "DATA");
  if (!hasCode(reply, "354")) return failMail(FailureKind::Data, "DATA", reply);

  MimeMessage message;
  message.sender = e.from[0];
  message.to = e.to;
  message.cc = e.cc;
  message.subject = subject;
  message.replyTo = e.replyTo[0];
  message.body = body;
  message.attachments = &attachments_;
  message.date = stamp_.date ? stamp_.date() : currentMailDate();
  const rt::Text domain = domainOf(e.from[0].address);
  message.messageId = stamp_.messageId ? stamp_.messageId(domain) : newMessageId(domain);
  const rt::Clock::time_point sent = rt::Clock::now();
  reply.clear();
  if (writeMessage(message)) reply = readReplyWithin(timeouts_.finalReply);
  else lastReadEnd_ = ReadEnd::Failed;
  report_.steps.push_back(SmtpStep{".", rt::Text(), reply.substr(0, 3), firstLine(reply), rt::millisecondsSince(sent)});
  if (!hasCode(reply, "250")) return failMail(FailureKind::FinalReply, "信的结尾", reply);
  return rt::Text();
}

void MailSession::parseAddressList(const rt::Text& text, std::vector<MailAddress>& list) {
  mail::parseAddressList(text, list);
}

bool MailSession::addAttachmentFile(const rt::Text& path) {
  if (!rt::fileExists(path)) return false;
  attachments_.push_back(MailAttachment{fileNameOf(path), rt::readFile(path)});
  return true;
}

bool MailSession::addAttachmentData(const rt::Text& name, const rt::Bytes& data) {
  if (name.empty()) return false;
  return addAttachmentData(name, rt::Bytes(data));
}

bool MailSession::addAttachmentData(const rt::Text& name, rt::Bytes&& data) {
  if (name.empty()) return false;
  attachments_.push_back(MailAttachment{fileNameOf(name), std::move(data)});
  return true;
}

rt::Text MailSession::fileNameOf(const rt::Text& path) { return mail::fileNameOf(path); }

void MailSession::clearAttachments() { attachments_.clear(); }

}  // namespace mail
