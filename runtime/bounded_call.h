// A blocking call (a name look-up, a DNS query) on a helper thread of its own,
// waited for until a deadline. A call still running at the deadline is left
// to end alone: the helper holds its own share of the result, so nothing it
// touches goes away under it.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/deadline.h"

namespace rt {

enum class BoundedCall { Finished, NotStarted, TimedOut };

// The call started at once and waited for later, so that the caller can do
// something else meanwhile (ask a second question while the first is out).
template <typename Result>
class StartedCall {
 public:
  // Starts work() (which returns a Result) on its helper thread.
  template <typename Work>
  explicit StartedCall(Work work) : pending_(std::make_shared<Pending>()) {
    try {
      std::thread([pending = pending_, work]() mutable {
        Result value = work();
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->result = std::move(value);
        pending->finished = true;
        pending->done.notify_all();
      }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      started_ = false;
    }
  }

  // Waits until the call ends or the deadline passes; when it ended, its
  // value is moved into *result.
  BoundedCall waitUntil(Deadline deadline, Result* result) {
    if (!started_) return BoundedCall::NotStarted;
    std::unique_lock<std::mutex> lock(pending_->mutex);
    if (!pending_->done.wait_until(lock, deadline, [&] { return pending_->finished; })) return BoundedCall::TimedOut;
    *result = std::move(pending_->result);
    return BoundedCall::Finished;
  }

 private:
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Result result;
  };
  std::shared_ptr<Pending> pending_;
  bool started_ = false;
};

// Runs work() (which returns a Result) and, when it ends before the deadline,
// moves its value into *result.
template <typename Result, typename Work>
BoundedCall callWithin(Work work, Deadline deadline, Result* result) {
  StartedCall<Result> call(std::move(work));
  return call.waitUntil(deadline, result);
}

}  // namespace rt
