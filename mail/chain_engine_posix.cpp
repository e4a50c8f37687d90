#include "mail/chain_engine.h"

namespace mail {

ChainVerdict checkWithChainEngine(const std::vector<rt::Bytes>&, const rt::Text&, rt::Deadline, rt::Text* reason,
                                  std::vector<rt::Bytes>*) {
  if (reason) reason->clear();  // nothing to tell: there is no such engine here
  return ChainVerdict::Unavailable;
}

}  // namespace mail
