#include <gtest/gtest.h>

#include "runtime/clock.h"

TEST(Clock, DateTextsRoundTripThroughTheDayCount) {
  EXPECT_DOUBLE_EQ(rt::makeDateTime({1899, 12, 30, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(rt::makeDateTime({100, 1, 1, 0, 0, 0}), rt::kEarliestDateTime);
  rt::DateFields f = rt::fieldsOf(rt::toDateTime("2019-05-01 14:03:09"));
  EXPECT_EQ(f.year, 2019);
  EXPECT_EQ(f.month, 5);
  EXPECT_EQ(f.day, 1);
  EXPECT_EQ(f.hour, 14);
  EXPECT_EQ(f.minute, 3);
  EXPECT_EQ(f.second, 9);
  EXPECT_DOUBLE_EQ(rt::toDateTime("2019/5/1"), rt::makeDateTime({2019, 5, 1, 0, 0, 0}));
  for (const char* bad : {"", "yesterday", "2019-13-01", "2019-02-30 1:2:3", "2019-05-01 25:00:00", "2019-05"})
    EXPECT_DOUBLE_EQ(rt::toDateTime(bad), rt::kEarliestDateTime) << bad;
}

TEST(Clock, TimeDifferenceInEachUnit) {
  rt::DateTime a = rt::toDateTime("2020-03-01 00:00:00");
  rt::DateTime b = rt::toDateTime("2019-12-31 23:59:30");
  EXPECT_EQ(rt::timeDifference(a, b, 1), 1);
  EXPECT_EQ(rt::timeDifference(a, b, 2), 1);
  EXPECT_EQ(rt::timeDifference(a, b, 3), 3);
  EXPECT_NEAR(rt::timeDifference(a, b, 5), 60.0 + 30.0 / 86400, 1e-9);
  EXPECT_EQ(rt::timeDifference(a, b, 6), 1440);
  EXPECT_EQ(rt::timeDifference(a, b, 7), 86400);
  EXPECT_EQ(rt::timeDifference(a, b, 8), 5184030);
  EXPECT_EQ(rt::timeDifference(a, b, 99), 5184030);  // clamped to seconds
  EXPECT_EQ(rt::timeDifference(b, a, 8), -5184029);  // half a second added before truncating toward zero

  rt::DateTime t = rt::toDateTime("2019-05-01 14:03:09");
  EXPECT_EQ(rt::timeDifference(t + 1.5 / 86400, t, 8), 1);
  EXPECT_EQ(rt::timeDifference(t, t, 8), 0);
}
