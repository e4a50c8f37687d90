// The operating system's own check of a server's certificate chain.
//
// Windows builds the chain with its chain engine from the certificates the
// server sent, its ROOT store and, where Windows allows it, roots fetched on
// demand (Windows 7-10 fill the ROOT store only when Windows itself asks), then
// applies its SSL policy with the server name. Other systems have no such
// engine: the check is unavailable there.
#pragma once
#include <functional>
#include <vector>

#include "runtime/deadline.h"
#include "runtime/text.h"

namespace mail {

enum class ChainVerdict { Trusted, Refused, Unavailable };

// chain: the server's certificates in DER, its own first. *reason tells why
// when the verdict is not Trusted ("" on a system without an engine); *built receives the chain the engine built
// when it is (DER, the server's certificate first, the root last). The check
// is abandoned at the deadline, fetches and all.
ChainVerdict checkWithChainEngine(const std::vector<rt::Bytes>& chain, const rt::Text& serverName,
                                  rt::Deadline deadline, rt::Text* reason, std::vector<rt::Bytes>* built);

// One check that may take long, with its outputs.
using ChainCheck = std::function<ChainVerdict(rt::Text* reason, std::vector<rt::Bytes>* built)>;

// Runs the check on a helper thread, which keeps everything it uses, and
// waits for it until the deadline. A check still running then is left to end
// on its own: the verdict is Unavailable, and nothing of it is written later.
ChainVerdict runWithin(const ChainCheck& check, rt::Deadline deadline, rt::Text* reason,
                       std::vector<rt::Bytes>* built);

}  // namespace mail
