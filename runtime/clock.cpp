#include "runtime/clock.h"

#include <cmath>
#include <cstdio>

namespace rt {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

const long long kEpochDays = daysFromCivil(1899, 12, 30);

bool validFields(const DateFields& f) {
  static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.year < 100 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1) return false;
  if (f.day > monthDays[f.month - 1]) return false;
  bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
  if (f.month == 2 && f.day == 29 && !leap) return false;
  return f.hour >= 0 && f.hour < 24 && f.minute >= 0 && f.minute < 60 && f.second >= 0 && f.second < 60;
}

}  // namespace

DateTime makeDateTime(const DateFields& f) {
  long long days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) - kEpochDays;
  return static_cast<double>(days) + (f.hour * 3600 + f.minute * 60 + f.second) / 86400.0;
}

DateFields fieldsOf(DateTime moment) {
  long long totalSeconds = std::llround(moment * 86400.0);
  long long days = totalSeconds >= 0 ? totalSeconds / 86400 : -((-totalSeconds + 86399) / 86400);
  long long secondOfDay = totalSeconds - days * 86400;
  DateFields f;
  civilFromDays(days + kEpochDays, f.year, f.month, f.day);
  f.hour = static_cast<int>(secondOfDay / 3600);
  f.minute = static_cast<int>(secondOfDay / 60 % 60);
  f.second = static_cast<int>(secondOfDay % 60);
  return f;
}

DateTime toDateTime(const Text& text) {
  // Numbers separated by '-', '/' or '.', optionally followed by a time "h:m[:s]".
  int numbers[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  auto skipBlanks = [&] { while (i < text.size() && text[i] == ' ') ++i; };
  auto readNumber = [&](int& out) {
    std::size_t begin = i;
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 9) value = value * 10 + (text[i++] - '0');
    out = static_cast<int>(value);
    return i > begin;
  };
  skipBlanks();
  for (; count < 3; ++count) {
    if (!readNumber(numbers[count])) return kEarliestDateTime;
    if (count < 2) {
      if (i >= text.size() || (text[i] != '-' && text[i] != '/' && text[i] != '.')) return kEarliestDateTime;
      ++i;
    }
  }
  skipBlanks();
  if (i < text.size()) {
    for (int k = 3; k < 6; ++k) {
      if (!readNumber(numbers[k])) return kEarliestDateTime;
      if (i < text.size() && text[i] == ':' && k < 5) { ++i; continue; }
      break;
    }
    skipBlanks();
    if (i != text.size()) return kEarliestDateTime;
  }
  DateFields f{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
  if (!validFields(f)) return kEarliestDateTime;
  return makeDateTime(f);
}

double timeDifference(DateTime a, DateTime b, int unit) {
  if (unit < 1) unit = 1;
  if (unit > 8) unit = 8;
  if (a == b) return 0;
  DateFields fa = fieldsOf(a), fb = fieldsOf(b);
  const double halfSecond = 5.787037037037037e-6;
  switch (unit) {
    case 1: return fa.year - fb.year;
    case 2: return (fa.year * 4 + (fa.month - 1) / 3) - (fb.year * 4 + (fb.month - 1) / 3);
    case 3: return (fa.year * 12 + fa.month) - (fb.year * 12 + fb.month);
    case 4: return (a - b) / 7.0;
    case 5: return a - b;
    case 6: return std::trunc((a - b) * 24.0 + halfSecond);
    case 7: return std::trunc((a - b) * 1440.0 + halfSecond);
    default: return std::trunc((a - b) * 86400.0 + halfSecond);
  }
}

}  // namespace rt
