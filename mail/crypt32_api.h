// The certificate-store functions of crypt32.dll, bound by name at their first
// call (crypt32 is no known system library, so a static import would let a
// file beside the program stand in for it), and owners for what they return.
// Windows only.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include "runtime/external_function.h"
#include "runtime/handle.h"

namespace mail {
namespace crypt32 {

#define QP_CRYPT32_FUNCTION(name) \
  inline const rt::ExternalFunction<decltype(&::name)> name{"crypt32.dll", #name};
QP_CRYPT32_FUNCTION(CertOpenStore)
QP_CRYPT32_FUNCTION(CertOpenSystemStoreW)
QP_CRYPT32_FUNCTION(CertCloseStore)
QP_CRYPT32_FUNCTION(CertEnumCertificatesInStore)
QP_CRYPT32_FUNCTION(CertAddEncodedCertificateToStore)
QP_CRYPT32_FUNCTION(CertFreeCertificateContext)
QP_CRYPT32_FUNCTION(CertGetCertificateChain)
QP_CRYPT32_FUNCTION(CertFreeCertificateChain)
QP_CRYPT32_FUNCTION(CertVerifyCertificateChainPolicy)
QP_CRYPT32_FUNCTION(CertGetEnhancedKeyUsage)
QP_CRYPT32_FUNCTION(CertGetCertificateContextProperty)
#undef QP_CRYPT32_FUNCTION

struct StoreTraits {
  using Value = HCERTSTORE;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { CertCloseStore(v, 0); }
};
using Store = rt::UniqueHandle<StoreTraits>;

struct CertificateTraits {
  using Value = PCCERT_CONTEXT;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { CertFreeCertificateContext(v); }
};
using Certificate = rt::UniqueHandle<CertificateTraits>;

struct ChainTraits {
  using Value = PCCERT_CHAIN_CONTEXT;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { CertFreeCertificateChain(v); }
};
using Chain = rt::UniqueHandle<ChainTraits>;

}  // namespace crypt32
}  // namespace mail
