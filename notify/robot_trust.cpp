#include "notify/robot_trust.h"

#include "mail/openssl_api.h"
#include "runtime/external_function.h"

namespace notify {
namespace {

namespace ossl = mail::ossl;

using VerifyCallback = int (*)(ossl::X509StoreContext*, void*);

const rt::ExternalFunction<void (*)(ossl::SslContext*, VerifyCallback, void*)> SSL_CTX_set_cert_verify_callback{
    ossl::kSslLibrary, "SSL_CTX_set_cert_verify_callback"};
const rt::ExternalFunction<ossl::X509* (*)(const ossl::X509StoreContext*)> X509_STORE_CTX_get0_cert{
    ossl::kCryptoLibrary, "X509_STORE_CTX_get0_cert"};
const rt::ExternalFunction<ossl::Stack* (*)(const ossl::X509StoreContext*)> X509_STORE_CTX_get0_untrusted{
    ossl::kCryptoLibrary, "X509_STORE_CTX_get0_untrusted"};
const rt::ExternalFunction<void (*)(ossl::X509StoreContext*, int)> X509_STORE_CTX_set_error{
    ossl::kCryptoLibrary, "X509_STORE_CTX_set_error"};

constexpr int kVerifyCertRejected = 28;  // X509_V_ERR_CERT_REJECTED

// Runs in the handshake in place of OpenSSL's chain check: 1 accepts the
// server's certificate, 0 ends the handshake.
int verifyServer(ossl::X509StoreContext* store, void* user) {
  TrustHook* hook = static_cast<TrustHook*>(user);
  hook->checked = true;
  hook->verdict = mail::decideTrust(X509_STORE_CTX_get0_cert(store), X509_STORE_CTX_get0_untrusted(store),
                                    hook->settings, hook->deadline);
  if (hook->verdict.source != mail::TrustSource::None) return 1;
  X509_STORE_CTX_set_error(store, kVerifyCertRejected);
  return 0;
}

}  // namespace

int installTrustHook(void*, void* sslContext, void* user) {
  SSL_CTX_set_cert_verify_callback(static_cast<ossl::SslContext*>(sslContext), &verifyServer, user);
  return 0;
}

}  // namespace notify
