#include "mail/mail_session.h"

#include <chrono>
#include <string>
#include <utility>

#include "mail/base64.h"
#include "mail/ehlo_name.h"
#include "mail/mail_date.h"
#include "mail/smtp_extensions.h"
#include "runtime/files.h"
#include "runtime/host_name.h"
#include "runtime/secret_wipe.h"

namespace mail {
namespace {

constexpr long long kQuitMilliseconds = 2000;

// The reply code is the first three bytes, compared as text.
bool hasCode(const rt::Text& reply, const char* code) { return reply.size() >= 3 && reply.compare(0, 3, code) == 0; }
bool isPositive(const rt::Text& reply) { return reply.size() >= 3 && reply[0] == '2'; }

bool isSafeAddress(const rt::Text& address) { return address.find_first_of("\r\n") == rt::Text::npos; }

// The reason names the step and what came instead of the expected reply.
rt::Text stepReason(const char* step, const rt::Text& reply, bool timedOut, bool closed) {
  if (!reply.empty()) return rt::Text(step) + ": " + firstLine(reply);
  if (timedOut) return rt::Text(step) + ": no reply in time";
  if (closed) return rt::Text(step) + ": the server closed the connection";
  return rt::Text(step) + ": no usable reply";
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
  rt::Text secrets[] = {base64Encode(plain), base64Encode(password), password.size() >= 4 ? password : rt::Text()};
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

rt::Text defaultRootBundle() {
  const rt::Text separator = rt::pathSeparator();
  return rt::runDirectory() + separator + "inc" + separator + "cacert.pem";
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

MailSession::MailSession() : rootBundle_(defaultRootBundle()), stamp_(defaultMessageStamp()) {
  // Binds the TLS library now, so that a missing one shows at the first session.
  ossl::initialise();
}

MailSession::~MailSession() { close(); }

bool MailSession::useClientCertificate(ossl::SslContext* context, const rt::Text& certFile,
                                       const rt::Text& keyFile) {
  return mail::useClientCertificate(context, certFile, keyFile);
}

void MailSession::releaseChannel() {
  tls_.close();
  tcp_.close();
  reader_.clear();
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
    reason += " (the trust decision took " + std::to_string(report_.trustMilliseconds) + " ms)";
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
  const bool open = tcp_.open(server, port, timeouts_.connectPerAddress, operationEnd_, &why);
  const rt::TcpConnection::Trace& trace = tcp_.trace();
  report_.addresses = trace.addresses;
  report_.lookupMilliseconds = trace.lookupMilliseconds;
  report_.peerAddress = trace.peerAddress;
  report_.tcpMilliseconds = trace.connectMilliseconds;
  if (!open) {
    switch (tcp_.failure()) {
      case rt::TcpConnection::Failure::Lookup: return fail(FailureKind::Dns, why);
      case rt::TcpConnection::Failure::Refused: return fail(FailureKind::ConnectRefused, why);
      case rt::TcpConnection::Failure::TimedOut: return fail(FailureKind::TimeOut, why);
      default: return fail(FailureKind::Connect, why);
    }
  }
  bool ipv6 = false;
  const rt::Text local = tcp_.localAddress(&ipv6);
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
  const bool open = tls_.open(tcp_, settings, operationEnd_, &why);
  const TrustVerdict& trust = tls_.trust();
  if (tls_.outcome() == TlsChannel::Outcome::Open || tls_.outcome() == TlsChannel::Outcome::CertificateRefused) {
    report_.trustMilliseconds = trust.milliseconds;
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
  report_.plainTextReply = tls_.plainTextReply();
  if (open) report_.tlsVersion = tls_.version();
  else report_.error = MailError{FailureKind::TlsHandshake, why, rt::Text()};
  return open;
}

bool MailSession::failTls(const rt::Text& why) {
  switch (tls_.outcome()) {
    case TlsChannel::Outcome::TimedOut: return fail(FailureKind::TimeOut, why);
    case TlsChannel::Outcome::CertificateRefused: return fail(FailureKind::CertificateRefused, why);
    default: return fail(FailureKind::TlsHandshake, why);
  }
}

bool MailSession::connect(const rt::Text& server, int port, const rt::Text& account, const rt::Text& password,
                          bool useSsl) {
  releaseChannel();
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
    // text at once, an implicit-TLS server says nothing until the client's
    // handshake. Either way on this one connection.
    if (!listenForGreeting()) return false;
    if (reader_.holdsBytes()) return startTlsDialogue(server, account, password, TransportMode::StartTls);
    if (!openTls(server)) {
      // A plain greeting that came only after the wait found the handshake
      // under way, which the server took for a command: a second connection
      // waits for its greeting.
      if (tls_.outcome() != TlsChannel::Outcome::PlainText) return failTls(report_.error.reason);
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

// Waits up to plainGreetingWait for the server's first bytes, which the
// reader keeps for the greeting. False (and the failure recorded) when the
// connection ended instead; silence is no failure.
bool MailSession::listenForGreeting() {
  const rt::Clock::time_point start = rt::Clock::now();
  const rt::Deadline wait = rt::earlier(rt::deadlineIn(timeouts_.plainGreetingWait), operationEnd_);
  char buffer[2048];
  const int n = tcp_.receive(buffer, sizeof buffer, wait);
  if (n > 0) {
    reader_.feed(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n == rt::TcpConnection::kTimedOut) return true;
  lastReadEnd_ = n == rt::TcpConnection::kClosed ? ReadEnd::Closed : ReadEnd::Failed;
  lastWaitCut_ = false;
  report_.steps.push_back(SmtpStep{"", rt::Text(), rt::Text(), rt::Text(), rt::millisecondsSince(start)});
  return failStep(FailureKind::Greeting, "greeting", rt::Text());
}

bool MailSession::greetingAndEhlo(rt::Text* ehloReply) {
  const rt::Text greeting = awaitReply("", rt::Text(), timeouts_.reply);
  if (!hasCode(greeting, "220")) return failStep(FailureKind::Greeting, "greeting", greeting);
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
    return fail(FailureKind::StartTls, "STARTTLS: the server does not offer it", reply);
  reply = exchange("STARTTLS", rt::Text(), "STARTTLS");
  if (!hasCode(reply, "220")) return failStep(FailureKind::StartTls, "STARTTLS", reply);
  // Bytes sent before the handshake would be taken as protected later.
  if (reader_.holdsBytes()) return fail(FailureKind::StartTls, "STARTTLS: the server sent data after its reply");
  if (!openTls(server)) return failTls(report_.error.reason);
  reply = exchange("EHLO", ehloName_, "EHLO " + ehloName_);
  if (!hasCode(reply, "250")) return failStep(FailureKind::Ehlo, "EHLO after STARTTLS", reply);
  return logIn(reply, account, password);
}

bool MailSession::logIn(const rt::Text& ehloReply, const rt::Text& account, const rt::Text& password) {
  rt::Text reply;
  if (!offersAuthMechanism(ehloReply, "LOGIN") && offersAuthMechanism(ehloReply, "PLAIN")) {
    rt::Text credentials;
    buildPlainCredential(account, password, &credentials);
    rt::Text encoded = base64Encode(credentials);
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
  rt::Text line = base64Encode(account);
  reply = exchangeSecret("(account)", line);
  if (!hasCode(reply, "334")) return failStep(FailureKind::Auth, "account", reply);
  line = base64Encode(password);
  reply = exchangeSecret("(password)", line);
  if (!hasCode(reply, "235")) return failStep(FailureKind::Auth, "password", reply);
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
  const bool sent = tcp_.isOpen() &&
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
  if (tls_.isOpen()) return tls_.read(buffer, size, deadline);
  return tcp_.receive(buffer, size, deadline);
}

bool MailSession::writeAll(const char* data, std::size_t size, rt::Deadline deadline) {
  if (tls_.isOpen()) return tls_.write(data, size, deadline);
  return tcp_.sendAll(data, size, deadline);
}

rt::Text MailSession::readReplyWithin(long long milliseconds) {
  lastReadEnd_ = ReadEnd::None;
  lastWaitCut_ = false;
  if (!tcp_.isOpen()) {
    lastReadEnd_ = ReadEnd::Failed;
    return rt::Text();
  }
  const rt::Deadline own = rt::deadlineIn(milliseconds);
  const rt::Deadline deadline = rt::earlier(own, operationEnd_);
  char buffer[2048];
  for (;;) {
    switch (reader_.state()) {
      case SmtpReplyReader::State::Complete:
        return reader_.takeReply();
      case SmtpReplyReader::State::TooLarge:
        reader_.clear();
        lastReadEnd_ = ReadEnd::TooLarge;
        return rt::Text();
      case SmtpReplyReader::State::NeedMore:
        break;
    }
    const int n = receiveSome(buffer, sizeof buffer, deadline);
    if (n <= 0) {
      reader_.clear();  // a cut reply is no reply
      lastReadEnd_ = n == rt::TcpConnection::kTimedOut ? ReadEnd::TimedOut
                     : n == rt::TcpConnection::kClosed ? ReadEnd::Closed
                                                       : ReadEnd::Failed;
      lastWaitCut_ = lastReadEnd_ == ReadEnd::TimedOut && deadline < own;
      return rt::Text();
    }
    reader_.feed(buffer, static_cast<std::size_t>(n));
  }
}

rt::Text MailSession::readReply() { return readReplyWithin(timeouts_.reply); }

rt::Text MailSession::sendCommand(const rt::Text& line, bool appendCrlf) {
  if (sendText(line, appendCrlf) < 0) return rt::Text();
  return readReply();
}

int MailSession::sendText(const rt::Text& text, bool appendCrlf) {
  if (!tcp_.isOpen()) return -1;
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
  if (!tcp_.isOpen()) return false;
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

void MailSession::close() {
  clearAttachments();
  if (tcp_.isOpen()) {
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
  if (e->from.empty()) return addressError("no sender address");
  if (e->to.empty()) return addressError("no recipient address");
  for (const auto* list : {&e->from, &e->cc, &e->bcc, &e->to})
    for (const MailAddress& a : *list)
      if (!isSafeAddress(a.address)) return addressError("a line break inside an address");
  if (!replyTo.empty()) parseAddressList(replyTo, e->replyTo);
  for (const MailAddress& a : e->replyTo)
    if (!isSafeAddress(a.address)) return addressError("a line break inside the Reply-To address");
  if (e->replyTo.empty()) e->replyTo = e->from;
  if (!tcp_.isOpen()) {
    report_.error = MailError{FailureKind::NotConnected, "not connected", rt::Text()};
    return guestReason(report_.error);
  }
  return rt::Text();
}

bool MailSession::sendEnvelope(const Envelope& e, std::size_t* accepted, rt::Text* result) {
  rt::Text reply = exchange("MAIL FROM", e.from[0].address, "MAIL FROM:<" + e.from[0].address + ">");
  if (!hasCode(reply, "250")) {
    *result = failMail(FailureKind::MailFrom, "MAIL FROM", reply);
    return false;
  }
  *accepted = 0;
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

rt::Text MailSession::tryEnvelope(const rt::Text& to, const rt::Text& cc, const rt::Text& bcc, const rt::Text& from) {
  const rt::Clock::time_point start = rt::Clock::now();
  report_.refusedRecipients.clear();
  report_.error = MailError();
  Envelope e;
  rt::Text result = takeEnvelope(to, cc, bcc, from, rt::Text(), &e);
  if (report_.error.failed()) return result;
  OperationBound bound(*this, rt::earlier(rt::deadlineIn(timeouts_.wholeSend), sessionEnd_));
  std::size_t accepted = 0;
  const bool answered = sendEnvelope(e, &accepted, &result);
  // The transaction ends without a message; RSET's reply is only recorded.
  if (answered || report_.error.kind == FailureKind::MailFrom) exchange("RSET", rt::Text(), "RSET");
  report_.sendMailMilliseconds = rt::millisecondsSince(start);
  if (!answered) return result;
  if (report_.refusedRecipients.empty()) return rt::Text();
  const rt::Text& refusal = report_.refusedRecipients.front().reply;
  report_.error = MailError{FailureKind::Rcpt, "RCPT TO: " + firstLine(refusal), refusal};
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
  if (!sendEnvelope(e, &accepted, &result)) return result;
  if (accepted == 0)
    return failMail(FailureKind::Rcpt, "RCPT TO (no recipient accepted)", report_.refusedRecipients.back().reply);
  rt::Text reply = exchange("DATA", rt::Text(), "DATA");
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
  if (!hasCode(reply, "250")) return failMail(FailureKind::FinalReply, "end of message", reply);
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
