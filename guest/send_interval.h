// How long a machine must still wait before its next send.
#pragma once
#include "runtime/clock.h"
#include "runtime/text.h"

namespace guest {

// The seconds still to wait when fewer than intervalSeconds whole seconds
// have passed from lastTime to now, else 0. An empty or unreadable lastTime
// counts as 1 January 100, so it never holds a send back. A lastTime in the
// future (clock set back) gives a wait longer than the interval.
long long secondsUntilNextSend(const rt::Text& lastTime, rt::DateTime now, int intervalSeconds);

}  // namespace guest
