#include <windows.h>
#include <wincrypt.h>

#include "mail/system_roots.h"
#include "runtime/external_function.h"
#include "runtime/handle.h"

namespace mail {
namespace {

const rt::ExternalFunction<decltype(&::CertOpenSystemStoreA)> certOpenSystemStore{"crypt32.dll",
                                                                                 "CertOpenSystemStoreA"};
const rt::ExternalFunction<decltype(&::CertEnumCertificatesInStore)> certEnumCertificatesInStore{
    "crypt32.dll", "CertEnumCertificatesInStore"};
const rt::ExternalFunction<decltype(&::CertCloseStore)> certCloseStore{"crypt32.dll", "CertCloseStore"};

struct CertStoreTraits {
  using Value = HCERTSTORE;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { certCloseStore(v, 0); }
};
using CertStore = rt::UniqueHandle<CertStoreTraits>;

}  // namespace

bool addSystemRoots(ossl::SslContext* context) {
  ossl::X509Store* store = ossl::SSL_CTX_get_cert_store(context);
  if (!store) return false;
  CertStore roots(certOpenSystemStore(0, "ROOT"));
  if (!roots) return false;
  int added = 0;
  // Each call frees the context it is given; the walk ends with null, so no
  // certificate context is left to free.
  for (PCCERT_CONTEXT c = certEnumCertificatesInStore(roots.get(), nullptr); c;
       c = certEnumCertificatesInStore(roots.get(), c)) {
    if (!(c->dwCertEncodingType & X509_ASN_ENCODING)) continue;
    const unsigned char* der = c->pbCertEncoded;
    ossl::X509* x = ossl::d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded));
    if (!x) continue;
    if (ossl::X509_STORE_add_cert(store, x) == 1) ++added;
    ossl::X509_free(x);  // the store keeps its own reference
  }
  ossl::ERR_clear_error();  // duplicates and unreadable entries leave errors behind
  return added > 0;
}

}  // namespace mail
