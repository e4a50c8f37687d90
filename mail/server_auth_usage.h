// Whether Windows allows a certificate to be used for server authentication.
// Windows only.
#pragma once
#include <windows.h>
#include <wincrypt.h>

namespace mail {

// The certificate's allowed uses as CertGetEnhancedKeyUsage gives them (its
// extended key usage extension and the CERT_ENHKEY_USAGE_PROP_ID property an
// administrator or Windows set on it): true when they include server
// authentication or are not restricted at all.
bool allowsServerAuthentication(PCCERT_CONTEXT certificate);

}  // namespace mail
