#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

#include "mail/crypt32_api.h"
#include "mail/server_auth_usage.h"
#include "mail/system_roots.h"

namespace mail {
namespace {

using CertStore = crypt32::Store;

bool hasProperty(PCCERT_CONTEXT c, DWORD property) {
  DWORD size = 0;
  return crypt32::CertGetCertificateContextProperty(c, property, nullptr, &size) != FALSE;
}

// Windows has taken back part of the root's trust: no certificate it issued
// after a date, or some of its uses.
bool partlyDistrusted(PCCERT_CONTEXT c) {
  return hasProperty(c, CERT_DISALLOWED_FILETIME_PROP_ID) || hasProperty(c, CERT_DISALLOWED_ENHKEY_USAGE_PROP_ID);
}

}  // namespace

bool addSystemRoots(ossl::X509Store* store, std::vector<rt::Bytes>* setAside, const std::vector<rt::Bytes>& alsoPartly) {
  if (!store) return false;
  if (setAside) setAside->insert(setAside->end(), alsoPartly.begin(), alsoPartly.end());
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
    // A root Windows distrusts in part would vouch here without the limits
    // Windows puts on it: the chain engine, which applies them, judges it.
    const rt::Bytes encoded(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
    if (std::find(alsoPartly.begin(), alsoPartly.end(), encoded) != alsoPartly.end()) continue;
    if (partlyDistrusted(c)) {
      if (setAside) setAside->push_back(encoded);
      continue;
    }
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
