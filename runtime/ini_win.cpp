#include <windows.h>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/system_error_text.h"

namespace rt {
namespace {

constexpr DWORD kRetryMs = 100;

}  // namespace

bool readIniBytes(const Text& file, Bytes* content, Text* why, long long heldWaitMilliseconds) {
  const long long end = steadyMilliseconds() + heldWaitMilliseconds;
  for (;;) {
    if (readFile(file, content)) return true;
    const DWORD error = GetLastError();
    content->clear();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    // Opened by another program without sharing (a sharing violation), or a
    // part of it locked: that program lets go soon, as a rule.
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held || steadyMilliseconds() >= end) {
      if (why) *why = error == ERROR_SUCCESS ? Text() : systemErrorText(error);
      return false;
    }
    Sleep(kRetryMs);
  }
}

}  // namespace rt
