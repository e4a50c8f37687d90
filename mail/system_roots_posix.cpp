#include "mail/system_roots.h"

namespace mail {

// The system's hashed certificate folder (SSL_CERT_DIR, else OpenSSL's
// default): certificates are looked up there when a chain needs them, instead
// of parsing the whole bundle file at every connect.
bool addSystemRoots(ossl::SslContext* context) { return ossl::SSL_CTX_set_default_verify_dir(context) == 1; }

}  // namespace mail
