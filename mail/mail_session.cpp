#include "mail/mail_session.h"

#include "mail/base64.h"
#include "mail/mail_date.h"
#include "runtime/files.h"
#include "runtime/host_name.h"

namespace mail {
namespace {

const char* const kAddressError = "邮箱地址错误";
const char* const kUnknownError = "未知错误";
constexpr long long kQuitMilliseconds = 2000;

// The reply code is the first three bytes, compared as text.
bool hasCode(const rt::Text& reply, const char* code) { return reply.size() >= 3 && reply.compare(0, 3, code) == 0; }

rt::Text upper(rt::Text text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The words of each line of an EHLO reply after its "250-" or "250 ".
std::vector<std::vector<rt::Text>> extensionsOf(const rt::Text& ehloReply) {
  std::vector<std::vector<rt::Text>> lines;
  std::size_t start = 0;
  while (start < ehloReply.size()) {
    std::size_t end = ehloReply.find('\n', start);
    if (end == rt::Text::npos) end = ehloReply.size();
    rt::Text line = ehloReply.substr(start, end - start);
    start = end + 1;
    if (line.size() < 4) continue;
    std::vector<rt::Text> words;
    rt::Text word;
    for (std::size_t i = 4; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : ' ';
      if (c == ' ' || c == '=' || c == '\r' || c == '\t') {
        if (!word.empty()) words.push_back(upper(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (!words.empty()) lines.push_back(words);
  }
  return lines;
}

bool offersExtension(const rt::Text& ehloReply, const char* keyword) {
  for (const auto& words : extensionsOf(ehloReply))
    if (words[0] == keyword) return true;
  return false;
}

bool offersAuthMechanism(const rt::Text& ehloReply, const char* mechanism) {
  for (const auto& words : extensionsOf(ehloReply))
    if (words[0] == "AUTH")
      for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i] == mechanism) return true;
  return false;
}

rt::Text firstLine(const rt::Text& reply) {
  const std::size_t end = reply.find_first_of("\r\n");
  return reply.substr(0, end);
}

bool isSafeAddress(const rt::Text& address) { return address.find_first_of("\r\n") == rt::Text::npos; }

}  // namespace

// Bounds a whole connect or sendMail.
class MailSession::OperationBound {
 public:
  OperationBound(MailSession& session, long long milliseconds) : session_(session) {
    session_.operationEnd_ = rt::deadlineIn(milliseconds);
  }
  ~OperationBound() { session_.operationEnd_ = rt::Deadline::max(); }
  OperationBound(const OperationBound&) = delete;
  OperationBound& operator=(const OperationBound&) = delete;

 private:
  MailSession& session_;
};

MailSession::MailSession() : stamp_(defaultMessageStamp()) {
  // Binds the TLS library now, so that a missing one shows at the first session.
  ossl::OPENSSL_init_ssl(0, nullptr);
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

bool MailSession::fail(const rt::Text& why) {
  lastError_ = why;
  releaseChannel();
  return false;
}

bool MailSession::openTls(const rt::Text& server, rt::Text* why) {
  TlsChannel::Settings settings;
  settings.serverName = server;
  settings.trustFile = trustFile_;
  settings.certFile = certFile_;
  settings.keyFile = keyFile_;
  return tls_.open(tcp_, settings, operationEnd_, why);
}

bool MailSession::connect(const rt::Text& server, int port, const rt::Text& account, const rt::Text& password,
                          bool useSsl) {
  releaseChannel();
  lastError_.clear();
  OperationBound bound(*this, timeouts_.wholeConnect);
  rt::Text why;
  if (!tcp_.open(server, port, timeouts_.connectPerAddress, operationEnd_, &why)) return fail(why);
  if (useSsl && !openTls(server, &why)) return fail(why);

  rt::Text reply = readReply();
  if (!hasCode(reply, "220")) return fail("greeting: " + (reply.empty() ? rt::Text("none") : firstLine(reply)));
  const rt::Text ehlo = "EHLO " + rt::hostName();
  reply = sendCommand(ehlo, true);
  if (!hasCode(reply, "250")) return fail("EHLO: " + firstLine(reply));

  if (!useSsl) {
    if (!offersExtension(reply, "STARTTLS")) return fail("the server offers no STARTTLS");
    reply = sendCommand("STARTTLS", true);
    if (!hasCode(reply, "220")) return fail("STARTTLS: " + firstLine(reply));
    // Bytes sent before the handshake would be taken as protected later.
    if (reader_.holdsBytes()) return fail("the server sent data after its STARTTLS reply");
    if (!openTls(server, &why)) return fail(why);
    reply = sendCommand(ehlo, true);
    if (!hasCode(reply, "250")) return fail("EHLO after STARTTLS: " + firstLine(reply));
  }
  if (!logIn(reply, account, password, &why)) return fail(why);
  return true;
}

bool MailSession::logIn(const rt::Text& ehloReply, const rt::Text& account, const rt::Text& password,
                        rt::Text* why) {
  rt::Text reply;
  if (!offersAuthMechanism(ehloReply, "LOGIN") && offersAuthMechanism(ehloReply, "PLAIN")) {
    rt::Text credentials = rt::Text(1, '\0') + account + rt::Text(1, '\0') + password;
    reply = sendCommand("AUTH PLAIN " + base64Encode(credentials), true);
    if (hasCode(reply, "235")) return true;
    *why = "AUTH PLAIN: " + firstLine(reply);
    return false;
  }
  reply = sendCommand("Auth login", true);
  if (!hasCode(reply, "334")) {
    *why = "Auth login: " + firstLine(reply);
    return false;
  }
  reply = sendCommand(base64Encode(account), true);
  if (!hasCode(reply, "334")) {
    *why = "account: " + firstLine(reply);
    return false;
  }
  reply = sendCommand(base64Encode(password), true);
  if (!hasCode(reply, "235")) {
    *why = "password: " + firstLine(reply);
    return false;
  }
  return true;
}

int MailSession::receiveSome(char* buffer, std::size_t size, rt::Deadline deadline) {
  if (tls_.isOpen()) return tls_.read(buffer, size, deadline);
  return tcp_.receive(buffer, size, deadline);
}

bool MailSession::writeAll(const rt::Text& bytes, rt::Deadline deadline) {
  if (tls_.isOpen()) return tls_.write(bytes.data(), bytes.size(), deadline);
  return tcp_.sendAll(bytes.data(), bytes.size(), deadline);
}

rt::Text MailSession::readReplyWithin(long long milliseconds) {
  if (!tcp_.isOpen()) return rt::Text();
  const rt::Deadline deadline = rt::earlier(rt::deadlineIn(milliseconds), operationEnd_);
  char buffer[2048];
  for (;;) {
    switch (reader_.state()) {
      case SmtpReplyReader::State::Complete:
        return reader_.takeReply();
      case SmtpReplyReader::State::TooLarge:
        reader_.clear();
        return rt::Text();
      case SmtpReplyReader::State::NeedMore:
        break;
    }
    const int n = receiveSome(buffer, sizeof buffer, deadline);
    if (n <= 0) {
      reader_.clear();  // a cut reply is no reply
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
  if (!(appendCrlf ? writeAll(text + "\r\n", deadline) : writeAll(text, deadline))) return -1;
  return static_cast<int>(text.size() + (appendCrlf ? 2 : 0));
}

void MailSession::close() {
  clearAttachments();
  if (tcp_.isOpen()) {
    OperationBound bound(*this, kQuitMilliseconds < timeouts_.reply ? kQuitMilliseconds : timeouts_.reply);
    sendText("Quit", true);  // the reply is not awaited
  }
  releaseChannel();
}

rt::Text MailSession::sendMail(const rt::Text& subject, const rt::Text& body, const rt::Text& to,
                               const rt::Text& cc, const rt::Text& bcc, const rt::Text& from,
                               const rt::Text& replyTo) {
  std::vector<MailAddress> fromList, ccList, bccList, toList, replyList;
  parseAddressList(from, fromList);
  parseAddressList(cc, ccList);
  parseAddressList(bcc, bccList);
  parseAddressList(to, toList);
  if (fromList.empty() || toList.empty()) return kAddressError;
  for (const auto* list : {&fromList, &ccList, &bccList, &toList})
    for (const MailAddress& a : *list)
      if (!isSafeAddress(a.address)) return kAddressError;
  if (!replyTo.empty()) parseAddressList(replyTo, replyList);
  for (const MailAddress& a : replyList)
    if (!isSafeAddress(a.address)) return kAddressError;
  if (replyList.empty()) replyList = fromList;

  OperationBound bound(*this, timeouts_.wholeSend);
  rt::Text lastReply;
  auto failed = [&]() -> rt::Text { return lastReply.empty() ? rt::Text(kUnknownError) : lastReply; };

  lastReply = sendCommand("MAIL FROM:<" + fromList[0].address + ">", true);
  if (!hasCode(lastReply, "250")) return failed();
  for (const auto* list : {&toList, &ccList, &bccList})
    for (const MailAddress& a : *list) lastReply = sendCommand("RCPT TO:<" + a.address + ">", true);
  lastReply = sendCommand("DATA", true);
  if (!hasCode(lastReply, "354")) return failed();

  MimeMessage message;
  message.sender = fromList[0];
  message.to = toList;
  message.cc = ccList;
  message.subject = subject;
  message.replyTo = replyList[0];
  message.body = body;
  message.attachments = &attachments_;
  message.date = stamp_.date ? stamp_.date() : currentMailDate();
  const rt::Text domain = domainOf(fromList[0].address);
  message.messageId = stamp_.messageId ? stamp_.messageId(domain) : newMessageId(domain);
  const rt::Text text = buildMimeMessage(message);
  lastReply.clear();
  if (sendText(text, false) >= 0) lastReply = readReplyWithin(timeouts_.finalReply);
  if (!hasCode(lastReply, "250")) return failed();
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
  attachments_.push_back(MailAttachment{fileNameOf(name), data});
  return true;
}

rt::Text MailSession::fileNameOf(const rt::Text& path) { return mail::fileNameOf(path); }

void MailSession::clearAttachments() { attachments_.clear(); }

}  // namespace mail
