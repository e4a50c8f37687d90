// The rate limit between two sends of one machine.
#include <gtest/gtest.h>

#include "guest/send_interval.h"

TEST(SendInterval, WaitIsTheIntervalLessTheWholeSecondsSinceTheLastAttempt) {
  const rt::DateTime now = rt::makeDateTime({2024, 3, 10, 12, 0, 30});
  const struct {
    const char* lastTime;
    int interval;
    long long wait;
  } cases[] = {
      {"2024-03-10 12:00:30", 60, 60},   // just now: the whole interval
      {"2024-03-10 12:00:00", 60, 30},
      {"2024-03-10 11:59:31", 60, 1},
      {"2024-03-10 11:59:30", 60, 0},    // exactly the interval: allowed
      {"2024-03-09 12:00:30", 86400, 0},
      {"", 60, 0},                       // never sent
      {"not a date", 2147483647, 0},     // unreadable: the year 100, long ago
      {"2024-03-10 12:00:30", 0, 0},     // no limit
      // Clock set back: the wait exceeds the interval. The runtime's difference
      // adds its small bias before truncating toward zero, so a moment n seconds
      // ahead counts as n - 1 seconds ahead.
      {"2024-03-10 12:00:40", 0, 9},
      {"2024-03-10 12:01:30", 60, 119},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastTime << " / " << c.interval);
    EXPECT_EQ(guest::secondsUntilNextSend(c.lastTime, now, c.interval), c.wait);
  }
}
