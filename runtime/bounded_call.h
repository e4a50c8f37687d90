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

// Runs work() (which returns a Result) and, when it ends before the deadline,
// moves its value into *result.
template <typename Result, typename Work>
BoundedCall callWithin(Work work, Deadline deadline, Result* result) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Result result;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, work]() mutable {
      Result value = work();
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->result = std::move(value);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return BoundedCall::NotStarted;
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) return BoundedCall::TimedOut;
  *result = std::move(pending->result);
  return BoundedCall::Finished;
}

}  // namespace rt
