// The Date header value: local time with its offset from UTC,
// e.g. "Wed, 01 May 2019 14:03:09 +0800".
#pragma once
#include "runtime/clock.h"

namespace mail {

rt::Text mailDate(const rt::DateFields& local, int utcOffsetMinutes);
// The current local time in that form.
rt::Text currentMailDate();

}  // namespace mail
