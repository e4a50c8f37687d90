#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdio>

#include "mail/chain_engine.h"
#include "mail/crypt32_api.h"
#include "mail/server_auth_usage.h"
#include "runtime/text_encoding.h"

namespace mail {
namespace {

using crypt32::CertAddEncodedCertificateToStore;
using crypt32::CertGetCertificateChain;
using crypt32::CertOpenStore;
using crypt32::CertVerifyCertificateChainPolicy;
using CertStore = crypt32::Store;
using CertContext = crypt32::Certificate;
using ChainContext = crypt32::Chain;

rt::Text hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

rt::Text policyError(DWORD code) {
  switch (code) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT): return "根证书不受信任（" + hex(code) + "）";
    case static_cast<DWORD>(CERT_E_CHAINING): return "没有通到受信任根证书的证书链（" + hex(code) + "）";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return "证书上的名字与服务器不符（" + hex(code) + "）";
    case static_cast<DWORD>(CERT_E_EXPIRED): return "已过期或尚未生效（" + hex(code) + "）";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE): return "不可用于服务器身份验证（" + hex(code) + "）";
    case static_cast<DWORD>(CERT_E_REVOKED): return "已吊销（" + hex(code) + "）";
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE): return "签名无效（" + hex(code) + "）";
    default: return "策略错误 " + hex(code);
  }
}

// The whole check, on whichever thread runs it; uses only its arguments.
ChainVerdict check(const std::vector<rt::Bytes>& chain, const std::wstring& serverName, DWORD urlTimeout,
                   rt::Text* reason, std::vector<rt::Bytes>* built) {
  if (chain.empty()) {
    *reason = "服务器没有发来证书";
    return ChainVerdict::Refused;
  }
  CertStore sent(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!sent) {
    *reason = "无法打开证书存储（" + hex(GetLastError()) + "）";
    return ChainVerdict::Unavailable;
  }
  CertContext leaf;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(sent.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, chain[i].data(),
                                          static_cast<DWORD>(chain[i].size()), CERT_STORE_ADD_ALWAYS,
                                          i == 0 ? &added : nullptr)) {
      if (i == 0) {
        *reason = "Windows 无法读取服务器的证书（" + hex(GetLastError()) + "）";
        return ChainVerdict::Refused;
      }
      continue;  // an intermediate Windows cannot read is simply not offered
    }
    if (i == 0) leaf = CertContext(added);
  }

  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  // Up to the URL retrieval time-out: the fields after it came with later
  // Windows versions.
  para.cbSize = offsetof(CERT_CHAIN_PARA, fCheckRevocationFreshnessTime);
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  para.dwUrlRetrievalTimeout = urlTimeout;
  PCCERT_CHAIN_CONTEXT made = nullptr;
  if (!CertGetCertificateChain(nullptr, leaf.get(), nullptr, sent.get(), &para, 0, nullptr, &made)) {
    *reason = "Windows 无法建立证书链（" + hex(GetLastError()) + "）";
    return ChainVerdict::Refused;
  }
  ChainContext owned(made);
  // The policy below does not flag every fault of the chain on every Windows
  // (Wine passes a partial chain): the chain's own status must be clean too.
  // Revocation is not asked for, so its flags do not count.
  const DWORD chainErrors = owned.get()->TrustStatus.dwErrorStatus &
                            ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (chainErrors & CERT_TRUST_IS_PARTIAL_CHAIN) {
    *reason = "没有通到受信任根证书的证书链（状态 " + hex(chainErrors) + "）";
    return ChainVerdict::Refused;
  }
  if (chainErrors & CERT_TRUST_IS_UNTRUSTED_ROOT) {
    *reason = "根证书不受信任（状态 " + hex(chainErrors) + "）";
    return ChainVerdict::Refused;
  }

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = 0;
  ssl.pwszServerName = const_cast<wchar_t*>(serverName.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, owned.get(), &policy, &status)) {
    *reason = "Windows 无法应用其 SSL 策略（" + hex(GetLastError()) + "）";
    return ChainVerdict::Refused;
  }
  if (status.dwError != 0) {
    *reason = policyError(status.dwError);
    return ChainVerdict::Refused;
  }
  if (chainErrors != 0) {
    *reason = "证书链无效（状态 " + hex(chainErrors) + "）";
    return ChainVerdict::Refused;
  }
  const CERT_SIMPLE_CHAIN* simple = owned.get()->cChain > 0 ? owned.get()->rgpChain[0] : nullptr;
  if (!simple || simple->cElement == 0) {
    *reason = "Windows 建立的证书链是空的";
    return ChainVerdict::Refused;
  }
  // The root's allowed uses, as the ROOT snapshot takes them: not every
  // version of the engine weighs what an administrator restricted.
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  if (!allowsServerAuthentication(root)) {
    *reason = "根证书未被允许用于服务器身份验证";
    return ChainVerdict::Refused;
  }
  for (DWORD i = 0; i < simple->cElement; ++i) {
    PCCERT_CONTEXT c = simple->rgpElement[i]->pCertContext;
    built->emplace_back(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded);
  }
  return ChainVerdict::Trusted;
}

}  // namespace

ChainVerdict checkWithChainEngine(const std::vector<rt::Bytes>& chain, const rt::Text& serverName,
                                  rt::Deadline deadline, rt::Text* reason, std::vector<rt::Bytes>* built) {
  const std::wstring wideName = rt::wideText(serverName);
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - rt::Clock::now()).count();
  const DWORD urlTimeout = static_cast<DWORD>(left < 1 ? 1 : left < 15000 ? left : 15000);
  // Fetching a root may take long: the check runs on a helper thread with
  // its own copies and is abandoned at the deadline.
  return runWithin(
      [chain, wideName, urlTimeout](rt::Text* why, std::vector<rt::Bytes>* made) {
        return check(chain, wideName, urlTimeout, why, made);
      },
      deadline, reason, built);
}

}  // namespace mail
