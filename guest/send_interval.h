// How long a machine must still wait before its next send.
#pragma once
#include <atomic>

#include "runtime/clock.h"
#include "runtime/text.h"

namespace guest {

// The seconds still to wait by the lastTime kept in Guest.ini: the interval
// less the whole seconds since lastTime, 0 once they have passed. Never more
// than the interval, and 0 when the interval is 0 or less. An empty or
// unreadable lastTime holds nothing back, and neither does one in the future
// (the clock was set back, a disk image restored): such a time tells nothing
// about the last send, and the next one writes a true one.
long long secondsUntilNextSend(const rt::Text& lastTime, rt::DateTime now, int intervalSeconds);

// The last attempt of this run, kept in memory and timed by the steady clock,
// which changes of the date and time do not move: the limit holds while the
// program runs even when Guest.ini cannot be written. One per process.
class RecentAttempt {
 public:
  void record(long long steadyMilliseconds);
  // The seconds still to wait for it (at most the interval); 0 when this run
  // made no attempt yet or the interval is 0 or less.
  long long secondsToWait(long long steadyMilliseconds, int intervalSeconds) const;

 private:
  static constexpr long long kNone = -1;
  std::atomic<long long> at_{kNone};
};

}  // namespace guest
