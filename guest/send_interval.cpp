#include "guest/send_interval.h"

namespace guest {

long long secondsUntilNextSend(const rt::Text& lastTime, rt::DateTime now, int intervalSeconds) {
  // Whole seconds; from the year 100 this is about 6e10, beyond 32 bits.
  const long long elapsed = static_cast<long long>(rt::timeDifference(now, rt::toDateTime(lastTime), 8));
  if (elapsed >= intervalSeconds) return 0;
  return intervalSeconds - elapsed;
}

}  // namespace guest
