// What the operating system itself trusts and distrusts, for the trust
// decision (certificate_trust.h).
#pragma once
#include <vector>

#include "mail/openssl_api.h"
#include "runtime/text.h"

namespace mail {

// Adds the system's trusted roots to an OpenSSL store. Windows: a snapshot of
// the ROOT store, read through CryptoAPI, of the roots enabled for server
// authentication only (their allowed uses, as CertGetEnhancedKeyUsage gives
// them from the certificate and its CERT_ENHKEY_USAGE_PROP_ID property);
// elsewhere OpenSSL's default certificate folder, looked up when a chain needs
// it. False when nothing could be added.
bool addSystemRoots(ossl::X509Store* store);

// The certificates the system distrusts, DER: Windows' Disallowed store
// (the machine's and the user's); none elsewhere.
std::vector<rt::Bytes> distrustedCertificates();

}  // namespace mail
