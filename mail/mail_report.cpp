#include "mail/mail_report.h"

namespace mail {

const char* failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::None: return "none";
    case FailureKind::AddressError: return "address error";
    case FailureKind::NotConnected: return "not connected";
    case FailureKind::Dns: return "DNS";
    case FailureKind::ConnectRefused: return "connect refused";
    case FailureKind::Connect: return "connect";
    case FailureKind::TimeOut: return "time-out";
    case FailureKind::TlsHandshake: return "TLS handshake";
    case FailureKind::CertificateRefused: return "certificate refused";
    case FailureKind::Greeting: return "greeting";
    case FailureKind::Ehlo: return "EHLO";
    case FailureKind::StartTls: return "STARTTLS";
    case FailureKind::Auth: return "AUTH";
    case FailureKind::MailFrom: return "MAIL FROM";
    case FailureKind::Rcpt: return "RCPT";
    case FailureKind::Data: return "DATA";
    case FailureKind::FinalReply: return "final reply";
  }
  return "?";
}

rt::Text guestReason(const MailError& error) {
  if (error.kind == FailureKind::AddressError) return "邮箱地址错误";
  if (!error.reply.empty()) return error.reply;
  return "未知错误";
}

const char* transportModeName(TransportMode mode) {
  switch (mode) {
    case TransportMode::None: return "none";
    case TransportMode::ImplicitTls: return "implicit TLS";
    case TransportMode::ImplicitTlsAfterWait: return "implicit TLS (no plain greeting while the client listened)";
    case TransportMode::StartTls: return "STARTTLS (the server greeted in plain text)";
    case TransportMode::StartTlsAfterLateGreeting:
      return "STARTTLS on a second connection (the plain greeting came after the client's handshake had begun)";
  }
  return "?";
}

const char* trustSourceName(TrustSource source) {
  switch (source) {
    case TrustSource::None: return "none";
    case TrustSource::SystemRoots: return "system roots";
    case TrustSource::TrustFile: return "caFile";
    case TrustSource::WindowsChainEngine: return "Windows chain engine";
    case TrustSource::RootBundle: return "root bundle";
  }
  return "?";
}

const char* certificateProblemName(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::None: return "none";
    case CertificateProblem::UntrustedIssuer: return "untrusted issuer";
    case CertificateProblem::WrongName: return "wrong name";
    case CertificateProblem::Expired: return "expired";
    case CertificateProblem::NotYetValid: return "not yet valid";
    case CertificateProblem::Other: return "other";
  }
  return "?";
}

}  // namespace mail
