// A lock shared by every process of the machine, by name: what two copies of
// a program (one finishing its work behind a closed window, the next one
// started meanwhile) must not do at the same time, such as appending to and
// rolling the same log.
#pragma once

namespace rt {

class SystemLock {
 public:
  // Waits for the lock of that name (ASCII; no backslash) at most waitMs.
  // Not held after the wait, or when the lock cannot be opened (another
  // user's that refuses access, say): the caller goes on without it.
  SystemLock(const char* name, long waitMs);
  // Releases it when held.
  ~SystemLock();
  SystemLock(const SystemLock&) = delete;
  SystemLock& operator=(const SystemLock&) = delete;
  bool held() const { return held_; }

 private:
  void* handle_ = nullptr;
  bool held_ = false;
};

}  // namespace rt
