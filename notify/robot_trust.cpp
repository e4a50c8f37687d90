#include "notify/robot_trust.h"

#include "mail/openssl_api.h"

namespace notify {
namespace {

namespace ossl = mail::ossl;

constexpr int kVerifyCertRejected = 28;  // X509_V_ERR_CERT_REJECTED

// Runs in the handshake in place of OpenSSL's chain check: 1 accepts the
// server's certificate, 0 ends the handshake.
int verifyServer(ossl::X509StoreContext* store, void* user) {
  TrustHook* hook = static_cast<TrustHook*>(user);
  hook->checked = true;
  hook->verdict = mail::decideTrust(ossl::X509_STORE_CTX_get0_cert(store), ossl::X509_STORE_CTX_get0_untrusted(store),
                                    hook->settings, hook->deadline);
  if (hook->verdict.source != mail::TrustSource::None) return 1;
  ossl::X509_STORE_CTX_set_error(store, kVerifyCertRejected);
  return 0;
}

}  // namespace

int installTrustHook(void*, void* sslContext, void* user) {
  ossl::SSL_CTX_set_cert_verify_callback(static_cast<ossl::SslContext*>(sslContext), &verifyServer, user);
  return 0;
}

}  // namespace notify
