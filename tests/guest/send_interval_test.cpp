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
      {"2024-03-10 12:00:00", -30, 0},   // a negative interval is no limit either
      // A lastTime in the future (clock set back, a restored disk image) tells
      // nothing about the last send: it never holds a guest back.
      {"2024-03-10 12:00:31", 60, 0},
      {"2024-03-10 13:00:30", 0, 0},
      {"2024-03-10 13:00:30", 600, 0},
      {"2099-12-31 23:59:59", 600, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastTime << " / " << c.interval);
    EXPECT_EQ(guest::secondsUntilNextSend(c.lastTime, now, c.interval), c.wait);
  }
}

TEST(SendInterval, TheLastAttemptOfTheRunHoldsByTheSteadyClock) {
  guest::RecentAttempt recent;
  EXPECT_EQ(recent.secondsToWait(5000, 600), 0);  // no attempt yet
  recent.record(1000000);
  const struct {
    long long steadyNow;
    int interval;
    long long wait;
  } cases[] = {
      {1000000, 600, 600},
      {1000999, 600, 600},
      {1001000, 600, 599},
      {1599999, 600, 1},
      {1600000, 600, 0},
      {5000000, 600, 0},
      {1000000, 0, 0},
      {1000000, -5, 0},
      {999000, 600, 600},  // never more than the interval
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.steadyNow << " / " << c.interval);
    EXPECT_EQ(recent.secondsToWait(c.steadyNow, c.interval), c.wait);
  }
}
