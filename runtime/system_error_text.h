// The system's own words for an error code (Windows: FormatMessage in the
// user's language, for GetLastError and Windows Sockets codes alike), without
// the trailing line break and full stop (they go into the caller's
// sentences); "错误代码 N" when the system has none.
#pragma once
#include "runtime/text.h"

namespace rt {

Text systemErrorText(unsigned long code);

}  // namespace rt
