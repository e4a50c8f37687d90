#include <windows.h>

#include "runtime/clock.h"

namespace rt {

DateTime now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return makeDateTime(DateFields{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

long long steadyMilliseconds() { return static_cast<long long>(GetTickCount64()); }

}  // namespace rt
