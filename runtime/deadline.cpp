#include "runtime/deadline.h"

namespace rt {

Deadline deadlineIn(long long milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }
Deadline earlier(Deadline a, Deadline b) { return a < b ? a : b; }

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace rt
