#include "mail/chain_engine.h"

namespace mail {

ChainVerdict checkWithChainEngine(const std::vector<rt::Bytes>&, const rt::Text&, rt::Deadline, rt::Text* reason) {
  if (reason) *reason = "no chain engine on this system";
  return ChainVerdict::Unavailable;
}

}  // namespace mail
