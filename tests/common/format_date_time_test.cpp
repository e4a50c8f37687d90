#include <gtest/gtest.h>

#include "common/format_date_time.h"

namespace {

rt::DateTime at(int year, int month, int day, int hour, int minute, int second) {
  rt::DateFields f;
  f.year = year, f.month = month, f.day = day, f.hour = hour, f.minute = minute, f.second = second;
  return rt::makeDateTime(f);
}

}  // namespace

TEST(FormatDateTime, TenStylesAndTheDefault) {
  const rt::DateTime may = at(2019, 5, 1, 14, 3, 9);
  const rt::DateTime early = at(987, 1, 5, 3, 4, 5);
  const struct {
    int style;
    const char* may;
    const char* early;  // years below 1000 keep as few digits as they have
  } table[] = {
      {0, "2019-05-01 14:03:09", "987-01-05 03:04:05"},
      {1, "2019/05/01 14:03:09", "987/01/05 03:04:05"},
      {2, "2019-05-01_140309", "987-01-05_030405"},
      {3, "20190501_140309", "9870105_030405"},
      {4, "14:03:09", "03:04:05"},
      {5, "140309", "030405"},
      {6, "2019-05-01", "987-01-05"},
      {7, "2019-5-1", "987-1-5"},
      {8, "14:03", "03:04"},
      {9, "20190501140309", "9870105030405"},
      {10, "2019-05-01 14:03:09", "987-01-05 03:04:05"},
      {-1, "2019-05-01 14:03:09", "987-01-05 03:04:05"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.style);
    EXPECT_EQ(common::formatDateTime(row.style, may), row.may);
    EXPECT_EQ(common::formatDateTime(row.style, early), row.early);
  }
  EXPECT_EQ(common::formatDateTime(7, at(2019, 12, 25, 0, 0, 0)), "2019-12-25");
  EXPECT_EQ(common::formatDateTime(0, at(105, 2, 3, 23, 59, 59)), "105-02-03 23:59:59");
}

TEST(FormatDateTime, OmittedMomentIsNow) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const rt::Text before = common::formatDateTime(0, rt::now());
    const rt::Text omittedBoth = common::formatDateTime();
    const rt::Text omittedMoment = common::formatDateTime(6);
    const rt::Text after = common::formatDateTime(0, rt::now());
    if (before != after) continue;  // the second turned over; try again
    EXPECT_EQ(omittedBoth, before);
    EXPECT_EQ(omittedMoment, before.substr(0, before.find(' ')));
    return;
  }
  FAIL() << "the clock kept turning over";
}
