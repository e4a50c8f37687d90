#include <windows.h>
#include <wincrypt.h>

#include "mail/crypt32_api.h"
#include "mail/server_auth_usage.h"
#include "mail/system_roots.h"

namespace mail {
namespace {

using CertStore = crypt32::Store;

}  // namespace

bool addSystemRoots(ossl::X509Store* store) {
  if (!store) return false;
  CertStore roots(crypt32::CertOpenSystemStoreW(0, L"ROOT"));
  if (!roots) return false;
  int added = 0;
  // Each call frees the context it is given; the walk ends with null, so no
  // certificate context is left to free.
  for (PCCERT_CONTEXT c = crypt32::CertEnumCertificatesInStore(roots.get(), nullptr); c;
       c = crypt32::CertEnumCertificatesInStore(roots.get(), c)) {
    if (!(c->dwCertEncodingType & X509_ASN_ENCODING)) continue;
    // A root Windows allows only for code signing, e-mail and the like does
    // not vouch for a mail server.
    if (!allowsServerAuthentication(c)) continue;
    const unsigned char* der = c->pbCertEncoded;
    ossl::X509* x = ossl::d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded));
    if (!x) continue;
    if (ossl::X509_STORE_add_cert(store, x) == 1) ++added;
    ossl::X509_free(x);  // the store keeps its own reference
  }
  ossl::ERR_clear_error();  // duplicates and unreadable entries leave errors behind
  return added > 0;
}

std::vector<rt::Bytes> distrustedCertificates() {
  std::vector<rt::Bytes> found;
  // The system store of that name gathers the machine's and the user's parts.
  CertStore disallowed(crypt32::CertOpenSystemStoreW(0, L"Disallowed"));
  if (!disallowed) return found;
  for (PCCERT_CONTEXT c = crypt32::CertEnumCertificatesInStore(disallowed.get(), nullptr); c;
       c = crypt32::CertEnumCertificatesInStore(disallowed.get(), c))
    found.emplace_back(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
  return found;
}

}  // namespace mail
