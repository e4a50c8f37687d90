#include "mail/chain_engine.h"

#include <utility>

#include "runtime/bounded_call.h"

namespace mail {
namespace {

// What the helper thread hands back.
struct CheckOutcome {
  ChainVerdict verdict = ChainVerdict::Unavailable;
  rt::Text reason;
  std::vector<rt::Bytes> built;
};

}  // namespace

ChainVerdict runWithin(const ChainCheck& check, rt::Deadline deadline, rt::Text* reason,
                       std::vector<rt::Bytes>* built) {
  auto answer = [&](ChainVerdict verdict, const rt::Text& why) {
    if (reason) *reason = why;
    return verdict;
  };
  if (rt::Clock::now() >= deadline) return answer(ChainVerdict::Unavailable, "没有剩余时间");
  CheckOutcome outcome;
  const rt::BoundedCall call = rt::callWithin(
      [check] {
        CheckOutcome o;
        o.verdict = check(&o.reason, &o.built);
        return o;
      },
      deadline, &outcome);
  if (call == rt::BoundedCall::NotStarted) return answer(ChainVerdict::Unavailable, "无法启动证书链检查");
  if (call == rt::BoundedCall::TimedOut) return answer(ChainVerdict::Unavailable, "证书链检查没有按时答复");
  if (built) *built = std::move(outcome.built);
  return answer(outcome.verdict, outcome.reason);
}

}  // namespace mail
