// The operating system's trusted root certificates, added to a TLS context.
#pragma once
#include "mail/openssl_api.h"

namespace mail {

// Windows: every certificate of the ROOT store read through CryptoAPI into the
// context's store; elsewhere OpenSSL's default certificate folder. False when
// none could be added.
bool addSystemRoots(ossl::SslContext* context);

}  // namespace mail
