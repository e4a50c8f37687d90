// The one object through which a message is delivered: it opens a TLS
// connection to the mail server, logs in, sends one message and closes.
//
// Every wait is bounded (see MailTimeouts): a silent server ends a step with
// a failure, never with a hung thread. The server's certificate is always
// verified, against the system's roots and the optional trust file.
#pragma once
#include <vector>

#include "mail/mail_address.h"
#include "mail/mail_attachment.h"
#include "mail/mime_message.h"
#include "mail/openssl_api.h"
#include "mail/smtp_reply_reader.h"
#include "mail/tls_channel.h"
#include "runtime/tcp_connection.h"
#include "runtime/text.h"

namespace mail {

// Milliseconds.
struct MailTimeouts {
  long long connectPerAddress = 15000;  // TCP connect to one of the server's addresses
  long long reply = 60000;              // each reply
  long long finalReply = 120000;        // the reply after the end of the message
  long long wholeConnect = 180000;      // all of connect: addresses, handshake, greeting, login
  long long wholeSend = 600000;         // all of sendMail
};

class MailSession {
 public:
  MailSession();
  // Runs close.
  ~MailSession();
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;

  // Loads a client certificate and key (PEM) into a TLS context.
  static bool useClientCertificate(ossl::SslContext* context, const rt::Text& certFile, const rt::Text& keyFile);
  // Connects and logs in. useSsl true: TLS from the first byte; false: STARTTLS
  // on the same dialogue (never a login in plain text). False on any failure,
  // with nothing left open; lastError() tells why.
  bool connect(const rt::Text& server, int port, const rt::Text& account, const rt::Text& password,
               bool useSsl = true);
  // One complete reply, line ends included; "" when none came in time.
  rt::Text readReply();
  // sendText, then readReply.
  rt::Text sendCommand(const rt::Text& line, bool appendCrlf = false);
  // Writes the text (and CR LF); the number of bytes written, or -1.
  int sendText(const rt::Text& text, bool appendCrlf = false);
  // Empties the attachment list, says "Quit" when connected and releases the channel.
  void close();
  // "" when the server accepted the message; otherwise "邮箱地址错误", the
  // server's whole reply, or "未知错误" when no reply came.
  rt::Text sendMail(const rt::Text& subject, const rt::Text& body, const rt::Text& to, const rt::Text& cc,
                    const rt::Text& bcc, const rt::Text& from, const rt::Text& replyTo = "");
  static void parseAddressList(const rt::Text& text, std::vector<MailAddress>& list);
  bool addAttachmentFile(const rt::Text& path);
  bool addAttachmentData(const rt::Text& name, const rt::Bytes& data);
  static rt::Text fileNameOf(const rt::Text& path);
  void clearAttachments();

  // Extra trusted certificates (PEM file), for a server with a private CA.
  void setTrustFile(const rt::Text& path) { trustFile_ = path; }
  void setTimeouts(const MailTimeouts& timeouts) { timeouts_ = timeouts; }
  void setMessageStamp(const MessageStamp& stamp) { stamp_ = stamp; }
  bool isOpen() const { return tcp_.isOpen(); }
  const std::vector<MailAttachment>& attachments() const { return attachments_; }
  // Why the last connect failed; "" after a success.
  const rt::Text& lastError() const { return lastError_; }

 private:
  class OperationBound;
  bool fail(const rt::Text& why);
  void releaseChannel();
  bool openTls(const rt::Text& server, rt::Text* why);
  bool logIn(const rt::Text& ehloReply, const rt::Text& account, const rt::Text& password, rt::Text* why);
  rt::Text readReplyWithin(long long milliseconds);
  int receiveSome(char* buffer, std::size_t size, rt::Deadline deadline);
  bool writeAll(const rt::Text& bytes, rt::Deadline deadline);

  rt::Text certFile_;
  rt::Text keyFile_;
  rt::TcpConnection tcp_;
  TlsChannel tls_;
  std::vector<MailAttachment> attachments_;

  rt::Text trustFile_;
  MailTimeouts timeouts_;
  MessageStamp stamp_;
  SmtpReplyReader reader_;
  rt::Deadline operationEnd_ = rt::Deadline::max();  // bound of the running connect or sendMail
  rt::Text lastError_;
};

}  // namespace mail
