#include <windows.h>

#include <string>

#include "runtime/system_lock.h"

namespace rt {

SystemLock::SystemLock(const char* name, long waitMs) {
  // The global namespace: copies in other sessions of the machine share it.
  std::wstring wide = L"Global\\";
  for (const char* c = name; *c; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!mutex) return;
  handle_ = mutex;
  // An owner that ended without letting go leaves it abandoned: ours now.
  const DWORD waited = WaitForSingleObject(mutex, static_cast<DWORD>(waitMs < 0 ? 0 : waitMs));
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SystemLock::~SystemLock() {
  if (!handle_) return;
  if (held_) ReleaseMutex(static_cast<HANDLE>(handle_));
  CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace rt
