// What a mail session did and why it failed, in one record that the send flow
// and the operator's send log both read.
//
// The record never holds the password, the AUTH lines or their base64 form:
// an AUTH step is recorded by its command word alone.
#pragma once
#include <vector>

#include "runtime/text.h"

namespace mail {

// What went wrong, by the step or the cause.
enum class FailureKind {
  None,
  AddressError,        // the From or To text gives no usable address; nothing was sent
  NotConnected,        // sendMail without an open connection
  Dns,                 // the server name does not resolve
  ConnectRefused,      // the server's port refused the connection
  Connect,             // another failure to reach the server
  TimeOut,             // a wait ran out: look-up, connect, handshake or a reply
  TlsHandshake,        // no TLS with the server (also: it answered in plain text)
  CertificateRefused,  // no trust source vouched for the server's certificate
  Greeting,
  Ehlo,
  StartTls,
  Auth,
  MailFrom,
  Rcpt,                // no recipient was accepted
  Data,
  FinalReply,          // the reply after the end of the message
};

// The kind's name for a log line, in the log's language ("超时", "RCPT", ...).
const char* failureKindName(FailureKind kind);

struct MailError {
  FailureKind kind = FailureKind::None;
  rt::Text reason;  // for the operator: the step and what happened, in words
  rt::Text reply;   // the server's whole reply to the failing step, "" when none came

  bool failed() const { return kind != FailureKind::None; }
};

// The text sendMail returns for a failure, as the guest sees it after "原因：":
// "邮箱地址错误" for an address error, else the server's whole reply, else
// "未知错误".
rt::Text guestReason(const MailError& error);

// How the connection was protected.
enum class TransportMode {
  None,
  ImplicitTls,                // ssl=1: TLS from the first byte
  ImplicitTlsAfterWait,       // no plain greeting in the first wait: TLS on the same connection
  StartTls,                   // a plain greeting in the first wait: STARTTLS on the same connection
  StartTlsAfterLateGreeting,  // the plain greeting came after the wait: STARTTLS on a second connection
};
const char* transportModeName(TransportMode mode);

// Who vouched for the server's certificate.
enum class TrustSource {
  None,
  SystemRoots,         // OpenSSL with the system's roots (Windows: the ROOT store snapshot)
  TrustFile,           // OpenSSL with the operator's caFile
  WindowsChainEngine,  // Windows' own chain check, which may fetch a missing root
  RootBundle,          // the root bundle shipped beside the program (inc\cacert.pem)
};
const char* trustSourceName(TrustSource source);

// Why the certificate was refused, in kinds the operator can act on.
enum class CertificateProblem {
  None,
  UntrustedIssuer,  // no trust source knows the CA that issued it (or it is self-signed)
  WrongName,        // issued for another name than the server's
  Expired,
  NotYetValid,      // also: this computer's clock is behind
  Other,
};
const char* certificateProblemName(CertificateProblem problem);

struct SmtpStep {
  rt::Text command;    // "EHLO", "STARTTLS", "AUTH", "（账号）", "（密码）", "MAIL FROM", "RCPT TO", "DATA", ".",
                       // "RSET", "QUIT"; "" for the greeting
  rt::Text argument;   // the EHLO name, the envelope address; never anything of AUTH
  rt::Text code;       // the reply's first three characters, "" when none came
  rt::Text firstLine;  // the reply's first line without its line end
  long long milliseconds = 0;
};

struct RefusedRecipient {
  rt::Text address;
  rt::Text reply;  // the server's whole reply to its RCPT TO
};

// Filled by connect and sendMail; connect starts it afresh.
struct SessionReport {
  rt::Text server;
  int port = 0;
  // The name look-up and the TCP connection (of the last connection of a fallback).
  std::vector<rt::Text> addresses;     // the server's addresses, numeric, in the resolver's order
  long long lookupMilliseconds = -1;   // -1: not run
  rt::Text peerAddress;                // the address connected to; "" when none
  long long tcpMilliseconds = -1;      // -1: not run
  TransportMode mode = TransportMode::None;
  rt::Text plainTextReply;        // the first line of a server that answered in plain text where TLS was asked for
  rt::Text tlsVersion;            // "TLSv1.3", ...
  rt::Text certificateSubject;    // of the server's own certificate
  rt::Text certificateIssuer;
  TrustSource trustedBy = TrustSource::None;
  rt::Text certificateRefusal;    // the exact reason when no source vouched
  CertificateProblem certificateProblem = CertificateProblem::None;
  long long trustMilliseconds = -1;  // the trust decision after the handshake; -1: not run
  bool trustMaterialReused = false;  // it used the trusted certificates an earlier decision of the process loaded
  // The failure is a wait that the session's bound cut short after a trust
  // decision that took longer than that wait was given: the trust step took
  // the time, not the step that waited.
  bool trustTookTheTime = false;
  bool pipelining = false;        // the server offered PIPELINING: the envelope went in one write
  std::vector<SmtpStep> steps;    // in order, over both connections of a fallback
  std::vector<RefusedRecipient> refusedRecipients;
  long long connectMilliseconds = -1;   // -1: not run
  long long sendMailMilliseconds = -1;
  MailError error;                // the failure of the last connect or sendMail; None after a success
};

}  // namespace mail
