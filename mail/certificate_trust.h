// Whether the server's certificate is trusted, decided after the TLS handshake
// and before anything is sent on the connection.
//
// Sources, asked in this order, and the certificate is accepted only when one
// of them vouches for it:
//   1. OpenSSL during the handshake, with the system's roots (on Windows a
//      snapshot of the ROOT store) and the operator's caFile;
//   2. when that fails for want of a trusted issuer only (never for a wrong
//      name, an expired certificate and the like): the operating system's
//      chain engine with the certificates the server sent (Windows);
//   3. then the root bundle shipped beside the program, with OpenSSL.
// Every source checks the server name.
#pragma once
#include "mail/mail_report.h"
#include "mail/openssl_api.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace mail {

struct TrustSettings {
  rt::Text serverName;
  rt::Text trustFile;   // the operator's caFile; "" when none
  rt::Text rootBundle;  // the shipped bundle; a missing file leaves the source out
};

struct TrustVerdict {
  TrustSource source = TrustSource::None;  // None: refused
  rt::Text refusal;                        // why, when refused
  CertificateProblem problem = CertificateProblem::None;  // the same, by kind
  rt::Text subject;                        // of the server's own certificate
  rt::Text issuer;
};

// ssl: a connection whose handshake has completed with verification on but
// not enforced (its verify result holds source 1's answer).
TrustVerdict decideTrust(ossl::Ssl* ssl, const TrustSettings& settings, rt::Deadline deadline);

// True for a verify result that only says no trusted issuer was found.
bool lacksTrustedIssuer(long verifyResult);
// The kind of a verify result other than success.
CertificateProblem certificateProblemOf(long verifyResult);

// A literal IPv4 or IPv6 address: checked against the certificate's address
// entries instead of its names, and never sent as the server name indication.
bool isAddressLiteral(const rt::Text& name);

}  // namespace mail
