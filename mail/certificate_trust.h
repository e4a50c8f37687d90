// Whether a server's certificate is trusted, decided from the certificates the
// server sent and nothing else: the TLS channel asks after its handshake,
// before anything is sent on the connection; an HTTPS client asks from
// OpenSSL's verification callback (SSL_CTX_set_cert_verify_callback, with the
// leaf of X509_STORE_CTX_get0_cert and the chain of
// X509_STORE_CTX_get0_untrusted).
//
// Sources, asked in this order; each verifies the chain itself, with the
// server name, and the certificate is accepted only when one of them vouches:
//   1. OpenSSL with the system's roots that are enabled for server
//      authentication (on Windows a snapshot of the ROOT store) and the
//      operator's caFile;
//   2. when 1 finds no trusted issuer (and nothing else wrong): OpenSSL with
//      the root bundle shipped beside the program, unless the chain it
//      builds ends at a root that Windows distrusts in part (left out of the
//      snapshot of 1: system_roots.h), whose limits only the chain engine
//      applies;
//   3. then the operating system's chain engine (Windows), which may fetch a
//      missing root from the network, within a budget of its own.
// The first two need no network. Whichever source vouched, a chain that
// holds a certificate the system distrusts (Windows: the Disallowed store) is
// refused; that store is read at every decision.
//
// The stores of the first two sources (the ROOT snapshot, caFile, the bundle)
// are built once per process for the same settings (at the first decision, or
// ahead of it: prepareTrustMaterial) and used again while caFile and the
// bundle keep their size and time of last writing: a change in the ROOT store
// is seen by the next start of the program.
#pragma once
#include <vector>

#include "mail/mail_report.h"
#include "mail/openssl_api.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace mail {

// The most the chain engine may take, whatever the settings say.
inline constexpr long long kChainEngineMostMilliseconds = 10000;

struct TrustSettings {
  rt::Text serverName;  // a host name, or an address literal checked against the address entries
  rt::Text trustFile;   // the operator's caFile; "" when none. One that cannot be read refuses.
  rt::Text rootBundle;  // the shipped bundle; "" or a missing file leaves the source out
  // Tests only: leaves the system's roots out of the first source, so that
  // the later sources can be reached on a machine whose roots would do.
  bool skipSystemRoots = false;
  // Tests only: roots (DER) taken as ones the system distrusts in part, as
  // the roots of its store so marked are (system_roots.h); Wine's CryptoAPI
  // cannot mark a root so.
  std::vector<rt::Bytes> partlyDistrustedRoots;
  // The chain engine's own budget, at most kChainEngineMostMilliseconds.
  long long chainEngineMilliseconds = kChainEngineMostMilliseconds;
};

struct TrustVerdict {
  TrustSource source = TrustSource::None;  // None: refused
  rt::Text refusal;                        // why, when refused
  CertificateProblem problem = CertificateProblem::None;  // the same, by kind
  rt::Text subject;                        // of the server's own certificate
  rt::Text issuer;
  long long milliseconds = 0;              // how long the decision took
  bool materialReused = false;             // the stores were the process's, built by an earlier decision
};

// leaf: the server's own certificate. chain: the certificates as the server
// sent them (the leaf among them or not); may be null. Neither is taken over.
// The chain engine ends by the earlier of its budget and `deadline`.
TrustVerdict decideTrust(ossl::X509* leaf, ossl::Stack* chain, const TrustSettings& settings, rt::Deadline deadline);

// How many times this process has built the stores of the first two sources.
long long trustMaterialBuilds();

// Builds the stores of the first two sources for these settings (the
// system's roots, trustFile, rootBundle; the server name is not used) ahead
// of the first decision, unless the process has them already. A decision
// that comes meanwhile waits for them and takes them (materialReused); files
// that change afterwards are read again by the next decision, as always.
// Takes what a first decision's loading takes (hundreds of milliseconds with
// a large ROOT store): for a thread of low priority, once a program's window
// is up and long before anyone has typed a message.
void prepareTrustMaterial(const TrustSettings& settings);

// The root bundle shipped beside the program: inc\cacert.pem in its folder.
rt::Text programRootBundle();

// True for a verify result that only says no trusted issuer was found.
bool lacksTrustedIssuer(long verifyResult);
// The kind of a verify result other than success.
CertificateProblem certificateProblemOf(long verifyResult);

// A literal IPv4 or IPv6 address: checked against the certificate's address
// entries instead of its names, and never sent as the server name indication.
bool isAddressLiteral(const rt::Text& name);

}  // namespace mail
