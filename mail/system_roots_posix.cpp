#include "mail/system_roots.h"

namespace mail {

// The system's hashed certificate folder (SSL_CERT_DIR, else OpenSSL's
// default): certificates are looked up there when a chain needs them, instead
// of parsing the whole bundle file at every decision.
bool addSystemRoots(ossl::X509Store* store, std::vector<rt::Bytes>* partlyDistrusted,
                    const std::vector<rt::Bytes>& alsoPartly) {
  if (partlyDistrusted) partlyDistrusted->insert(partlyDistrusted->end(), alsoPartly.begin(), alsoPartly.end());
  ossl::X509Lookup* folder = ossl::X509_STORE_add_lookup(store, ossl::X509_LOOKUP_hash_dir());
  return folder && ossl::X509_LOOKUP_ctrl(folder, ossl::kLookupAddDir, nullptr, ossl::kFiletypeDefault, nullptr) == 1;
}

std::vector<rt::Bytes> distrustedCertificates() { return {}; }

}  // namespace mail
