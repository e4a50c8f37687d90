#include <chrono>
#include <mutex>

#include "runtime/system_lock.h"

namespace rt {

// The native builds run the portable modules' tests in one process: one lock
// for every name, within the process.
namespace {
std::timed_mutex& processLock() {
  static std::timed_mutex lock;
  return lock;
}
}  // namespace

SystemLock::SystemLock(const char*, long waitMs) {
  held_ = processLock().try_lock_for(std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs));
}

SystemLock::~SystemLock() {
  if (held_) processLock().unlock();
}

}  // namespace rt
