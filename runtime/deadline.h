// Deadlines on the monotonic clock, for every bounded wait of the network code.
#pragma once
#include <chrono>

namespace rt {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The deadline `milliseconds` from now; the earlier of two deadlines.
Deadline deadlineIn(long long milliseconds);
Deadline earlier(Deadline a, Deadline b);
// Milliseconds from `start` to now.
long long millisecondsSince(Clock::time_point start);

}  // namespace rt
