#include "mail/mail_report.h"

namespace mail {

const char* failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::None: return "无";
    case FailureKind::AddressError: return "地址错误";
    case FailureKind::NotConnected: return "没有连接";
    case FailureKind::Dns: return "名字解析（DNS）";
    case FailureKind::ConnectRefused: return "连接被拒绝";
    case FailureKind::Connect: return "连接失败";
    case FailureKind::TimeOut: return "超时";
    case FailureKind::TlsHandshake: return "TLS 握手";
    case FailureKind::CertificateRefused: return "证书不被接受";
    case FailureKind::Greeting: return "问候";
    case FailureKind::Ehlo: return "EHLO";
    case FailureKind::StartTls: return "STARTTLS";
    case FailureKind::Auth: return "登录（AUTH）";
    case FailureKind::MailFrom: return "MAIL FROM";
    case FailureKind::Rcpt: return "RCPT";
    case FailureKind::Data: return "DATA";
    case FailureKind::FinalReply: return "最终答复";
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
    case TransportMode::None: return "无";
    case TransportMode::ImplicitTls: return "一连上就用 TLS";
    case TransportMode::ImplicitTlsAfterWait: return "TLS（先等服务器问候，它没有以明文问候，于是在同一连接上用 TLS）";
    case TransportMode::StartTls: return "STARTTLS（服务器先以明文问候）";
    case TransportMode::StartTlsAfterLateGreeting:
      return "STARTTLS，第二次连接（服务器的明文问候来得晚，TLS 握手已经开始）";
  }
  return "?";
}

const char* trustSourceName(TrustSource source) {
  switch (source) {
    case TrustSource::None: return "无";
    case TrustSource::SystemRoots: return "系统的根证书";
    case TrustSource::TrustFile: return "caFile 指定的证书";
    case TrustSource::WindowsChainEngine: return "Windows 证书链检查";
    case TrustSource::RootBundle: return "程序自带的根证书（inc\\cacert.pem）";
  }
  return "?";
}

const char* certificateProblemName(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::None: return "无";
    case CertificateProblem::UntrustedIssuer: return "颁发者不受信任";
    case CertificateProblem::WrongName: return "名字不符";
    case CertificateProblem::Expired: return "已过期";
    case CertificateProblem::NotYetValid: return "尚未生效";
    case CertificateProblem::Other: return "其他";
  }
  return "?";
}

}  // namespace mail
