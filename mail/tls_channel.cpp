#include "mail/tls_channel.h"


namespace mail {
namespace {

constexpr std::size_t kChunk = 16 * 1024;

// OpenSSL's queued errors as one text; the queue is emptied.
rt::Text queuedErrors() {
  rt::Text text;
  while (unsigned long code = ossl::ERR_get_error()) {
    char line[256] = {};
    ossl::ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

// A TLS record starts with a content type of 20 to 24; an SMTP reply with a
// digit. A server that greets in plain text sends its "220" where the
// handshake's first record should be.
bool isPlainReply(char first) { return first >= '0' && first <= '9'; }

}  // namespace

bool useClientCertificate(ossl::SslContext* context, const rt::Text& certFile, const rt::Text& keyFile) {
  if (!context) return false;
  bool ok = true;
  if (!certFile.empty() && ossl::SSL_CTX_use_certificate_file(context, certFile.c_str(), ossl::kFiletypePem) <= 0)
    ok = false;
  else if (!keyFile.empty() && ossl::SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), ossl::kFiletypePem) <= 0)
    ok = false;
  else
    ok = ossl::SSL_CTX_check_private_key(context) != 0;
  ossl::ERR_clear_error();
  return ok;
}

TlsChannel::~TlsChannel() { release(); }

void TlsChannel::release() {
  if (ssl_) ossl::SSL_free(ssl_);  // frees both memory buffers with it
  if (context_) ossl::SSL_CTX_free(context_);
  ssl_ = nullptr;
  context_ = nullptr;
  incoming_ = outgoing_ = nullptr;
  tcp_ = nullptr;
}

bool TlsChannel::flush(rt::Deadline deadline) {
  char buffer[kChunk];
  while (ossl::BIO_ctrl(outgoing_, ossl::kBioCtrlPending, 0, nullptr) > 0) {
    int n = ossl::BIO_read(outgoing_, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (!tcp_->sendAll(buffer, static_cast<std::size_t>(n), deadline)) return false;
  }
  return true;
}

template <typename Call>
TlsChannel::Step TlsChannel::drive(Call call, int* result, rt::Deadline deadline) {
  char buffer[kChunk];
  for (;;) {
    ossl::ERR_clear_error();
    const int r = call();
    const int error = r > 0 ? ossl::kErrorNone : ossl::SSL_get_error(ssl_, r);
    if (!flush(deadline)) return rt::Clock::now() >= deadline ? Step::TimedOut : Step::Failed;
    if (r > 0) {
      *result = r;
      return Step::Done;
    }
    switch (error) {
      case ossl::kErrorWantRead: {
        const int n = tcp_->receive(buffer, sizeof buffer, deadline);
        if (n == rt::TcpConnection::kClosed) return Step::Closed;
        if (n == rt::TcpConnection::kTimedOut) return Step::TimedOut;
        if (n < 0) return Step::Failed;
        if (handshaking_ && isPlainReply(buffer[0])) {
          const rt::Text received(buffer, static_cast<std::size_t>(n));
          plainTextReply_ = received.substr(0, received.find_first_of("\r\n"));
          return Step::PlainText;
        }
        handshaking_ = false;
        if (ossl::BIO_write(incoming_, buffer, n) != n) return Step::Failed;
        break;
      }
      case ossl::kErrorWantWrite:
        break;  // the memory buffer was drained above
      case ossl::kErrorZeroReturn:
        return Step::Closed;
      default:
        lastError_ = queuedErrors();
        return Step::Failed;
    }
  }
}

bool TlsChannel::open(rt::TcpConnection& tcp, const Settings& settings, rt::Deadline deadline, rt::Text* reason) {
  release();
  ossl::initialise();
  outcome_ = Outcome::Failed;
  trust_ = TrustVerdict();
  plainTextReply_.clear();
  auto fail = [&](const rt::Text& why) {
    if (reason) *reason = why;
    // Closed without a closing alert: nothing is sent after a refusal.
    release();
    return false;
  };
  if (!tcp.isOpen()) return fail("no connection");
  if (settings.serverName.empty()) return fail("no server name to check the certificate against");
  tcp_ = &tcp;

  const ossl::SslMethod* method = ossl::TLS_client_method();
  ossl::ERR_clear_error();
  context_ = ossl::SSL_CTX_new(method);
  if (!context_) return fail("cannot create the TLS context: " + queuedErrors());
  if (ossl::SSL_CTX_ctrl(context_, ossl::kCtrlSetMinProtoVersion, ossl::kTls12Version, nullptr) != 1)
    return fail("cannot require TLS 1.2: " + queuedErrors());
  // Nothing is verified during the handshake: the decision follows it, from
  // the certificates the server sent (certificate_trust.h).
  ossl::SSL_CTX_set_verify(context_, ossl::kVerifyNone, nullptr);
  if (!settings.certFile.empty() || !settings.keyFile.empty())
    useClientCertificate(context_, settings.certFile, settings.keyFile);
  ossl::ERR_clear_error();

  ssl_ = ossl::SSL_new(context_);
  if (!ssl_) return fail("cannot create the TLS session: " + queuedErrors());
  ossl::Bio* in = ossl::BIO_new(ossl::BIO_s_mem());
  ossl::Bio* out = ossl::BIO_new(ossl::BIO_s_mem());
  if (!in || !out) {
    if (in) ossl::BIO_free(in);
    if (out) ossl::BIO_free(out);
    return fail("cannot create the TLS buffers");
  }
  ossl::SSL_set_bio(ssl_, in, out);
  incoming_ = in;
  outgoing_ = out;

  const char* name = settings.serverName.c_str();
  if (!isAddressLiteral(settings.serverName) &&
      ossl::SSL_ctrl(ssl_, ossl::kCtrlSetTlsextHostname, ossl::kTlsextNametypeHostName, const_cast<char*>(name)) != 1)
    return fail("cannot set the server name indication: " + queuedErrors());

  int result = 0;
  lastError_.clear();
  handshaking_ = true;
  const Step step = drive([this] { return ossl::SSL_connect(ssl_); }, &result, deadline);
  handshaking_ = false;
  switch (step) {
    case Step::Done:
      break;
    case Step::PlainText:
      outcome_ = Outcome::PlainText;
      return fail("the server answered in plain text, not with TLS");
    case Step::TimedOut:
      outcome_ = Outcome::TimedOut;
      return fail("TLS handshake time-out");
    case Step::Closed:
      outcome_ = Outcome::Closed;
      return fail("server closed the connection during the TLS handshake");
    default:
      return fail("TLS handshake failed: " + lastError_);
  }

  TrustSettings trust;
  trust.serverName = settings.serverName;
  trust.trustFile = settings.trustFile;
  trust.rootBundle = settings.rootBundle;
  trust.skipSystemRoots = settings.skipSystemRoots;
  trust.chainEngineMilliseconds = settings.chainEngineMilliseconds;
  ossl::X509* leaf = ossl::SSL_get1_peer_certificate(ssl_);
  trust_ = decideTrust(leaf, ossl::SSL_get_peer_cert_chain(ssl_), trust, settings.trustDeadline);
  if (leaf) ossl::X509_free(leaf);
  if (trust_.source == TrustSource::None) {
    outcome_ = Outcome::CertificateRefused;
    return fail("certificate not accepted: " + trust_.refusal);
  }
  outcome_ = Outcome::Open;
  return true;
}

rt::Text TlsChannel::version() const {
  if (!ssl_) return rt::Text();
  const char* name = ossl::SSL_get_version(ssl_);
  return name ? name : "";
}

int TlsChannel::read(char* buffer, std::size_t size, rt::Deadline deadline) {
  if (!ssl_) return rt::TcpConnection::kFailed;
  const int want = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
  int result = 0;
  switch (drive([&] { return ossl::SSL_read(ssl_, buffer, want); }, &result, deadline)) {
    case Step::Done: return result;
    case Step::Closed: return rt::TcpConnection::kClosed;
    case Step::TimedOut: return rt::TcpConnection::kTimedOut;
    default: return rt::TcpConnection::kFailed;
  }
}

bool TlsChannel::write(const char* data, std::size_t size, rt::Deadline deadline) {
  if (!ssl_) return false;
  constexpr std::size_t kPiece = 64 * 1024;
  while (size > 0) {
    const int n = static_cast<int>(size < kPiece ? size : kPiece);
    int result = 0;
    if (drive([&] { return ossl::SSL_write(ssl_, data, n); }, &result, deadline) != Step::Done) return false;
    data += result;
    size -= static_cast<std::size_t>(result);
  }
  return true;
}

void TlsChannel::close() {
  if (ssl_ && tcp_ && tcp_->isOpen()) {
    ossl::ERR_clear_error();
    ossl::SSL_shutdown(ssl_);  // queues the closing alert; the peer's answer is not awaited
    flush(rt::deadlineIn(1000));
    ossl::ERR_clear_error();
  }
  release();
}

}  // namespace mail
