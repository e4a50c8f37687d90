// Local date-times as the programs keep them: days since 30 December 1899,
// the fraction being the time of day, resolved to the second.
#pragma once
#include "runtime/text.h"

namespace rt {

using DateTime = double;

// 1 January 100, the value of an empty or unreadable date text.
constexpr DateTime kEarliestDateTime = -657434.0;

struct DateFields {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

DateTime now();
// Milliseconds from an arbitrary start (the system's start on Windows): they
// only go forward, whatever is done to the date and time of the clock.
long long steadyMilliseconds();
DateFields fieldsOf(DateTime moment);
DateTime makeDateTime(const DateFields& fields);
// Reads "2019-05-01 14:03:09", "2019/5/1", "2019-05-01" and the like.
DateTime toDateTime(const Text& text);

// a - b in unit 1 years, 2 quarters, 3 months (calendar fields), 4 weeks,
// 5 days (fractional), 6 hours, 7 minutes, 8 seconds; unit clamped to 1..8.
double timeDifference(DateTime a, DateTime b, int unit);

}  // namespace rt
