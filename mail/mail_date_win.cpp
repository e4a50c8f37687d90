#include <windows.h>

#include "mail/mail_date.h"

namespace mail {
namespace {

long long minutesOf(const SYSTEMTIME& t) {
  FILETIME f;
  SystemTimeToFileTime(&t, &f);
  ULARGE_INTEGER v;
  v.LowPart = f.dwLowDateTime;
  v.HighPart = f.dwHighDateTime;
  return static_cast<long long>(v.QuadPart / 600000000ULL);
}

}  // namespace

rt::Text currentMailDate() {
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  // The offset in force at this moment, daylight saving included.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  rt::DateFields f;
  f.year = local.wYear;
  f.month = local.wMonth;
  f.day = local.wDay;
  f.hour = local.wHour;
  f.minute = local.wMinute;
  f.second = local.wSecond;
  return mailDate(f, static_cast<int>(minutesOf(local) - minutesOf(utc)));
}

}  // namespace mail
