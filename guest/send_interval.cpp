#include "guest/send_interval.h"

namespace guest {

long long secondsUntilNextSend(const rt::Text& lastTime, rt::DateTime now, int intervalSeconds) {
  if (intervalSeconds <= 0) return 0;
  const rt::DateTime last = rt::toDateTime(lastTime);
  if (last > now) return 0;
  // Whole seconds; from the year 100 this is about 6e10, beyond 32 bits.
  const long long elapsed = static_cast<long long>(rt::timeDifference(now, last, 8));
  if (elapsed >= intervalSeconds) return 0;
  return intervalSeconds - elapsed;
}

void RecentAttempt::record(long long steadyMilliseconds) { at_.store(steadyMilliseconds); }

long long RecentAttempt::secondsToWait(long long steadyMilliseconds, int intervalSeconds) const {
  const long long at = at_.load();
  if (at == kNone || intervalSeconds <= 0) return 0;
  const long long elapsed = (steadyMilliseconds > at ? steadyMilliseconds - at : 0) / 1000;
  if (elapsed >= intervalSeconds) return 0;
  return intervalSeconds - elapsed;
}

}  // namespace guest
