#include "mail/chain_engine.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace mail {
namespace {

struct PendingCheck {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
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
  if (rt::Clock::now() >= deadline) return answer(ChainVerdict::Unavailable, "no time left");
  auto pending = std::make_shared<PendingCheck>();
  try {
    std::thread([pending, check] {
      rt::Text text;
      std::vector<rt::Bytes> chain;
      const ChainVerdict verdict = check(&text, &chain);
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->verdict = verdict;
      pending->reason = text;
      pending->built = std::move(chain);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return answer(ChainVerdict::Unavailable, "cannot start the chain check");
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; }))
    return answer(ChainVerdict::Unavailable, "no answer from the chain engine in time");
  if (built) *built = pending->built;
  return answer(pending->verdict, pending->reason);
}

}  // namespace mail
