// The robots' servers are checked by the same trust decision as the mail
// server (mail/certificate_trust.h): libcurl's own check of the certificate
// chain is replaced by it, never switched off. CURLOPT_SSL_CTX_FUNCTION gives
// each new TLS context to installTrustHook, which makes the decision the
// context's certificate verification (SSL_CTX_set_cert_verify_callback): the
// server's own certificate and the others it sent go to it during the
// handshake, and a refusal ends the handshake before anything is sent.
// libcurl's check of the name (CURLOPT_SSL_VERIFYHOST) stays on besides.
#pragma once
#include "mail/certificate_trust.h"
#include "runtime/deadline.h"

namespace notify {

// One post's check: what it is checked against, and what came of it.
struct TrustHook {
  mail::TrustSettings settings;  // serverName: the robot's host
  rt::Deadline deadline{};
  bool checked = false;          // the handshake got as far as the certificate
  mail::TrustVerdict verdict;
};

// A CURLOPT_SSL_CTX_FUNCTION callback; user is the post's TrustHook, which
// must outlive the transfer. Returns CURLE_OK.
int installTrustHook(void* curlEasy, void* sslContext, void* user);

}  // namespace notify
