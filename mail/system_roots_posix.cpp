#include "mail/system_roots.h"

namespace mail {

bool addSystemRoots(ossl::SslContext* context) { return ossl::SSL_CTX_set_default_verify_paths(context) == 1; }

}  // namespace mail
