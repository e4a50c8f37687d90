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
// them from the certificate and its CERT_ENHKEY_USAGE_PROP_ID property), and
// none that Windows distrusts in part: a root with a
// CERT_DISALLOWED_FILETIME_PROP_ID (no certificate it issued after that time
// is trusted) or a CERT_DISALLOWED_ENHKEY_USAGE_PROP_ID (uses taken back)
// is left out, for the chain engine, which applies them, to judge; its DER
// goes to *partlyDistrusted when given; so are the roots of alsoPartly
// (DER; tests only). Elsewhere OpenSSL's default certificate folder, looked
// up when a chain needs it (alsoPartly goes to *partlyDistrusted). False when
// nothing could be added.
bool addSystemRoots(ossl::X509Store* store, std::vector<rt::Bytes>* partlyDistrusted = nullptr,
                    const std::vector<rt::Bytes>& alsoPartly = {});

// The certificates the system distrusts, DER: Windows' Disallowed store
// (the machine's and the user's); none elsewhere.
std::vector<rt::Bytes> distrustedCertificates();

}  // namespace mail
