// A TLS client channel over an open TCP connection.
//
// OpenSSL only does the cryptography here: it works on memory buffers and the
// bytes go through the connection's own deadline-bounded reads and writes.
// After the handshake the server's certificate must be vouched for by one of
// the trust sources of certificate_trust.h, its name always checked, before
// the channel counts as open; there is no way to switch that off. OpenSSL
// does not verify during the handshake: the decision works from the
// certificates the server sent.
#pragma once
#include <cstddef>

#include "mail/certificate_trust.h"
#include "mail/openssl_api.h"
#include "runtime/tcp_connection.h"
#include "runtime/text.h"

namespace mail {

// Loads a client certificate and its key (PEM) into a context; an empty path is
// skipped. False for a null context, a file that does not load, or a key that
// does not match the certificate.
bool useClientCertificate(ossl::SslContext* context, const rt::Text& certFile, const rt::Text& keyFile);

class TlsChannel {
 public:
  struct Settings {
    rt::Text serverName;  // checked against the certificate; sent as SNI unless it is an address
    rt::Text trustFile;   // extra trusted certificates (PEM); empty: system roots only
    rt::Text rootBundle;  // the shipped root bundle (PEM); a missing file is no source
    rt::Text certFile;    // client certificate (PEM); empty: none
    rt::Text keyFile;
    // Tests only: see TrustSettings::skipSystemRoots.
    bool skipSystemRoots = false;
    // The chain engine's budget (TrustSettings), and the latest end of the
    // whole trust decision; the handshake's deadline does not bound it.
    long long chainEngineMilliseconds = kChainEngineMostMilliseconds;
    rt::Deadline trustDeadline = rt::Deadline::max();
  };

  // How the last open ended.
  enum class Outcome { Open, Failed, TimedOut, Closed, PlainText, CertificateRefused };

  TlsChannel() = default;
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // Runs the client handshake (TLS 1.2 or later) over `tcp`, which must stay
  // open while the channel is, until `deadline`, then the trust decision. On
  // failure *reason tells why and the channel holds nothing.
  // Outcome PlainText: the server answered with a plain SMTP reply where the
  // handshake should have been.
  bool open(rt::TcpConnection& tcp, const Settings& settings, rt::Deadline deadline, rt::Text* reason);
  bool isOpen() const { return ssl_ != nullptr; }
  Outcome outcome() const { return outcome_; }
  // The protocol version of the open channel ("TLSv1.3"); "" when closed.
  rt::Text version() const;
  // The certificate check of the last handshake that got that far (its
  // milliseconds: how long the decision took).
  const TrustVerdict& trust() const { return trust_; }
  // Outcome PlainText: the first line the server sent.
  const rt::Text& plainTextReply() const { return plainTextReply_; }

  // Reads what has arrived, at most size bytes, waiting until the deadline.
  // > 0 bytes, TcpConnection::kClosed, kTimedOut or kFailed.
  int read(char* buffer, std::size_t size, rt::Deadline deadline);
  bool write(const char* data, std::size_t size, rt::Deadline deadline);

  // Sends the closing alert when it can do so at once and frees everything.
  void close();
  // The context of the open channel (null when closed).
  ossl::SslContext* context() const { return context_; }

 private:
  enum class Step { Done, Failed, TimedOut, Closed, PlainText };
  // Drives one OpenSSL call until it completes, moving bytes between the
  // memory buffers and the socket.
  template <typename Call>
  Step drive(Call call, int* result, rt::Deadline deadline);
  bool flush(rt::Deadline deadline);
  void release();

  rt::TcpConnection* tcp_ = nullptr;
  ossl::SslContext* context_ = nullptr;
  ossl::Ssl* ssl_ = nullptr;
  ossl::Bio* incoming_ = nullptr;  // owned by ssl_
  ossl::Bio* outgoing_ = nullptr;  // owned by ssl_
  rt::Text lastError_;
  bool handshaking_ = false;  // no byte of the server's seen yet
  Outcome outcome_ = Outcome::Failed;
  TrustVerdict trust_;
  rt::Text plainTextReply_;
};

}  // namespace mail
