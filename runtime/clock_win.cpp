#include <windows.h>

#include "runtime/clock.h"

namespace rt {

DateTime now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return makeDateTime(DateFields{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

}  // namespace rt
