// The one object through which a message is delivered: it opens a TLS
// connection to the mail server, logs in, sends one message and closes.
//
// Every wait is bounded (see MailTimeouts): from the start of connect to the
// end of sendMail at most wholeSession, whatever the server does, name look-up
// and the trust decision included. The SMTP dialogue's bounds start after the
// trust decision, so a slow chain engine does not eat the server's time. The
// server's certificate is always verified (certificate_trust.h). With
// PIPELINING offered the envelope goes in one write (RFC 2920).
// What happened is kept in report(), whose error record the caller and the
// operator's log read alike.
#pragma once
#include <memory>
#include <vector>

#include "mail/mail_address.h"
#include "mail/mail_attachment.h"
#include "mail/mail_report.h"
#include "mail/mime_message.h"
#include "mail/openssl_api.h"
#include "mail/smtp_reply_reader.h"
#include "mail/tls_channel.h"
#include "runtime/tcp_connection.h"
#include "runtime/text.h"

namespace mail {

// Milliseconds. The guest waits at most a minute from the press of the send
// button to a result: the session takes at most wholeSession of it.
struct MailTimeouts {
  long long connectPerAddress = 10000;  // TCP connect to one of the server's addresses
  long long reply = 20000;              // each reply
  long long finalReply = 30000;         // the reply after the end of the message
  long long wholeConnect = 35000;       // all of connect but the trust decision: look-up, connection, login
  long long chainEngine = 10000;        // the Windows chain engine within the trust decision (at most 10 s)
  long long plainGreetingWait = 2000;   // ssl other than 1 on kImplicitTlsPort: listening for a plain greeting before TLS
  long long wholeSend = 45000;          // all of sendMail
  long long wholeSession = 55000;       // from connect's start to sendMail's end
};

// The port of SMTP with TLS from the first byte (RFC 8314).
inline constexpr int kImplicitTlsPort = 465;

class MailSession {
 public:
  MailSession();
  // Runs close.
  ~MailSession();
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;

  // Loads a client certificate and key (PEM) into a TLS context.
  static bool useClientCertificate(ossl::SslContext* context, const rt::Text& certFile, const rt::Text& keyFile);
  // Connects and logs in. useSsl true: TLS from the first byte. False: the
  // client listens first, never sending a byte before the server's: on
  // kImplicitTlsPort for plainGreetingWait, on any other port for the
  // reply's time-out (a server may pause before it greets). A plain greeting
  // leads to STARTTLS on that connection, silence to the TLS handshake on it;
  // only a plain greeting that comes after the wait, when the handshake has
  // begun, costs a second connection (STARTTLS). Never a login in plain
  // text. False on any failure, with nothing left open; report().error tells
  // why.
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
  // The same, but QUIT's reply and the TLS closing alert are left to a
  // thread of their own, within their bounds (QUIT 2 s, the alert 1 s): the
  // session is closed when this returns, and the caller waits for nothing.
  void closeInBackground();
  // "" when the server accepted the message for at least one recipient;
  // otherwise guestReason of report().error: "邮箱地址错误", the server's
  // whole reply, or "未知错误" when no reply came. Recipients the server
  // refused while others were accepted are listed in report().
  rt::Text sendMail(const rt::Text& subject, const rt::Text& body, const rt::Text& to, const rt::Text& cc,
                    const rt::Text& bcc, const rt::Text& from, const rt::Text& replyTo = "");
  // The envelope alone, for the settings check: MAIL FROM and every RCPT TO,
  // then RSET instead of DATA, so that it shows whether the server would take
  // the message up to DATA. "" when the server accepted the sender and every
  // recipient; otherwise as sendMail's result, a refused recipient's reply
  // included (every refused one is listed in report()).
  rt::Text tryEnvelope(const rt::Text& to, const rt::Text& cc, const rt::Text& bcc, const rt::Text& from);
  static void parseAddressList(const rt::Text& text, std::vector<MailAddress>& list);
  bool addAttachmentFile(const rt::Text& path);
  bool addAttachmentData(const rt::Text& name, const rt::Bytes& data);
  // The same, taking the bytes over instead of copying them.
  bool addAttachmentData(const rt::Text& name, rt::Bytes&& data);
  static rt::Text fileNameOf(const rt::Text& path);
  void clearAttachments();

  // Extra trusted certificates (PEM file), for a server with a private CA.
  void setTrustFile(const rt::Text& path) { trustFile_ = path; }
  // The root bundle; by default inc\cacert.pem in the program's folder.
  void setRootBundle(const rt::Text& path) { rootBundle_ = path; }
  // Tests only: see TlsChannel::Settings::skipSystemRoots.
  void setSkipSystemRoots(bool skip) { skipSystemRoots_ = skip; }
  void setTimeouts(const MailTimeouts& timeouts) { timeouts_ = timeouts; }
  void setMessageStamp(const MessageStamp& stamp) { stamp_ = stamp; }
  bool isOpen() const { return link_->tcp.isOpen(); }
  const std::vector<MailAttachment>& attachments() const { return attachments_; }
  // What the last connect and sendMail did; never holds a secret.
  const SessionReport& report() const { return report_; }
  // The reason of the last failure; "" after a success.
  const rt::Text& lastError() const { return report_.error.reason; }

 private:
  class OperationBound;
  struct Envelope {
    std::vector<MailAddress> from, to, cc, bcc, replyTo;
  };
  enum class ReadEnd { None, TimedOut, Closed, TooLarge, Failed };

  bool fail(FailureKind kind, const rt::Text& reason, const rt::Text& reply = rt::Text());
  MailError stepError(FailureKind kind, const char* step, const rt::Text& reply);
  bool failStep(FailureKind kind, const char* step, const rt::Text& reply);
  rt::Text failMail(FailureKind kind, const char* step, const rt::Text& reply);
  void releaseChannel();
  bool openConnection(const rt::Text& server, int port);
  bool openTls(const rt::Text& server);
  bool failTls(const rt::Text& why);
  bool connectWithin(const rt::Text& server, int port, const rt::Text& account, const rt::Text& password,
                     bool useSsl);
  bool listenForGreeting(long long milliseconds);
  bool startTlsDialogue(const rt::Text& server, const rt::Text& account, const rt::Text& password,
                        TransportMode mode);
  bool logIn(const rt::Text& ehloReply, const rt::Text& account, const rt::Text& password);
  bool greetingAndEhlo(rt::Text* ehloReply);
  rt::Text exchange(const char* command, const rt::Text& argument, const rt::Text& line);
  rt::Text exchangeSecret(const char* label, rt::Text& secretLine);
  rt::Text awaitReply(const char* command, const rt::Text& argument, long long milliseconds);
  rt::Text readReplyWithin(long long milliseconds);
  int receiveSome(char* buffer, std::size_t size, rt::Deadline deadline);
  bool writeAll(const char* data, std::size_t size, rt::Deadline deadline);
  bool writeMessage(const MimeMessage& message);
  rt::Text takeEnvelope(const rt::Text& to, const rt::Text& cc, const rt::Text& bcc, const rt::Text& from,
                        const rt::Text& replyTo, Envelope* e);
  bool sendEnvelope(const Envelope& e, const char* last, std::size_t* accepted, rt::Text* result,
                    rt::Text* lastReply);
  bool sendPipelinedEnvelope(const Envelope& e, const char* last, std::size_t* accepted, rt::Text* result,
                             rt::Text* lastReply);
  void endWithoutMessage();

  rt::Text certFile_;
  rt::Text keyFile_;
  // The connection, its TLS channel and what has been read of it: one piece,
  // so that a closing can go on without the session.
  struct Link {
    rt::TcpConnection tcp;
    TlsChannel tls;
    SmtpReplyReader reader;
  };
  std::unique_ptr<Link> link_;
  std::vector<MailAttachment> attachments_;

  rt::Text trustFile_;
  rt::Text rootBundle_;
  bool skipSystemRoots_ = false;
  MailTimeouts timeouts_;
  MessageStamp stamp_;
  rt::Text ehloName_;
  rt::Deadline sessionEnd_ = rt::Deadline::max();    // set by connect: wholeSession from its start
  rt::Deadline operationEnd_ = rt::Deadline::max();  // bound of the running connect or sendMail
  ReadEnd lastReadEnd_ = ReadEnd::None;
  bool lastWaitCut_ = false;  // the last wait ended at the operation's bound, before its own time-out
  bool pipelining_ = false;   // the server offered PIPELINING in its last EHLO reply
  SessionReport report_;
};

}  // namespace mail
