// The operating system's own check of a server's certificate chain.
//
// Windows builds the chain with its chain engine from the certificates the
// server sent, its ROOT store and, where Windows allows it, roots fetched on
// demand (Windows 7-10 fill the ROOT store only when Windows itself asks), then
// applies its SSL policy with the server name. Other systems have no such
// engine: the check is unavailable there.
#pragma once
#include <vector>

#include "runtime/deadline.h"
#include "runtime/text.h"

namespace mail {

enum class ChainVerdict { Trusted, Refused, Unavailable };

// chain: the server's certificates in DER, its own first. *reason tells why
// when the verdict is not Trusted. Fetching a missing root ends by the deadline.
ChainVerdict checkWithChainEngine(const std::vector<rt::Bytes>& chain, const rt::Text& serverName,
                                  rt::Deadline deadline, rt::Text* reason);

}  // namespace mail
