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

// OpenSSL's own check against the store the hook filled (the trust file).
mail::TrustVerdict TrustVerdictOf(ossl::X509StoreContext* store, TrustHook* hook) {
  mail::TrustVerdict v;
  ossl::X509_VERIFY_PARAM_set1_host(ossl::X509_STORE_CTX_get0_param(store), hook->settings.serverName.c_str(), 0);
  if (ossl::X509_verify_cert(store) == 1) {
    v.source = mail::TrustSource::TrustFile;
  } else {
    v.refusal = ossl::X509_verify_cert_error_string(ossl::X509_STORE_CTX_get_error(store));
    v.problem = mail::certificateProblemOf(ossl::X509_STORE_CTX_get_error(store));
  }
  return v;
}

// Runs in the handshake in place of OpenSSL's chain check: 1 accepts the
// server's certificate, 0 ends the handshake.
int verifyServer(ossl::X509StoreContext* store, void* user) {
  TrustHook* hook = static_cast<TrustHook*>(user);
  hook->checked = true;
  hook->verdict = TrustVerdictOf(store, hook);
  if (hook->verdict.source != mail::TrustSource::None) return 1;
  X509_STORE_CTX_set_error(store, kVerifyCertRejected);
  return 0;
}

}  // namespace

int installTrustHook(void*, void* sslContext, void* user) {
  TrustHook* hook = static_cast<TrustHook*>(user);
  if (!hook->settings.trustFile.empty())
    ossl::SSL_CTX_load_verify_locations(static_cast<ossl::SslContext*>(sslContext), hook->settings.trustFile.c_str(), nullptr);
  SSL_CTX_set_cert_verify_callback(static_cast<ossl::SslContext*>(sslContext), &verifyServer, user);
  return 0;
}

}  // namespace notify
