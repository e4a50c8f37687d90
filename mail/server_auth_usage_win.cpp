#include "mail/server_auth_usage.h"

#include <cstring>
#include <vector>

#include "mail/crypt32_api.h"

namespace mail {

bool allowsServerAuthentication(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!crypt32::CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size) || size < sizeof(CERT_ENHKEY_USAGE))
    return false;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  SetLastError(0);
  if (!crypt32::CertGetEnhancedKeyUsage(certificate, 0, usage, &size)) return false;
  // No identifier: all uses when nothing restricts them (CRYPT_E_NOT_FOUND),
  // no use at all otherwise.
  if (usage->cUsageIdentifier == 0) return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  return false;
}

}  // namespace mail
