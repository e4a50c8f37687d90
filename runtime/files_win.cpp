#include <windows.h>

#include <vector>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/handle.h"
#include "runtime/system_error_text.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

// Paths go to Windows in UTF-16: a folder named in any language works on any
// code page.
std::wstring wide(const Text& path) { return wideText(path); }

Text modulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (n == 0) return Text();
    if (n < buffer.size()) return textOfWide(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // cut short: a longer path
  }
}

// A path for the wide calls, made whole (ReplaceFileW under Wine takes no
// relative paths).
std::wstring widePath(const Text& path) {
  const std::wstring given = wideText(path);
  wchar_t full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameW(given.c_str(), MAX_PATH * 2, full, nullptr);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : given;
}

bool heldError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Another program has the file open without letting it be deleted or
// renamed: the replace has to wait for it. Asked by opening the file for
// deletion with every sharing allowed, which only another's handle refuses.
bool heldByAnother(const std::wstring& path) {
  FileHandle f(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !f && heldError(GetLastError());
}

// The attributes an operator may have set that a new file keeps.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What was set on target goes onto source before source takes its place:
// the permissions (a file of our own takes them), the owner and group where
// this user may set them, and the attributes. ReplaceFileW keeps them too,
// with the other streams; this makes them the new file's from its start.
void carryOver(const std::wstring& target, const std::wstring& source, DWORD targetAttributes) {
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetFileSecurityW(target.c_str(), what, nullptr, 0, &needed);
  if (needed > 0) {
    std::vector<BYTE> descriptor(needed);
    if (GetFileSecurityW(target.c_str(), what, descriptor.data(), needed, &needed)) {
      SetFileSecurityW(source.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
      SetFileSecurityW(source.c_str(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, descriptor.data());
    }
  }
  const DWORD kept = targetAttributes & kKeptAttributes;
  SetFileAttributesW(source.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

constexpr DWORD kRetryMilliseconds = 100;

}  // namespace

const char* pathSeparator() { return "\\"; }

Text runDirectory() {
  Text path = modulePath();
  int slash = findTextBackwards(path, "\\");
  return slash > 0 ? path.substr(0, static_cast<std::size_t>(slash - 1)) : Text();
}

Text executableName() {
  Text path = modulePath();
  int slash = findTextBackwards(path, "\\");
  return slash > 0 ? path.substr(static_cast<std::size_t>(slash)) : path;
}

bool fileExists(const Text& path) {
  DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool nothingAt(const Text& path) {
  if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool folderExists(const Text& path) {
  DWORD a = GetFileAttributesW(wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool createFolder(const Text& path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }

bool deleteFile(const Text& path) { return DeleteFileW(wide(path).c_str()) != 0; }

bool readFile(const Text& path, Bytes* content) {
  content->clear();
  FileHandle f(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
  content->resize(static_cast<std::size_t>(size.QuadPart));
  DWORD done = 0, total = 0;
  while (total < content->size() &&
         ReadFile(f.get(), content->data() + total, static_cast<DWORD>(content->size() - total), &done, nullptr) &&
         done > 0) {
    total += done;
  }
  const bool whole = total == content->size();
  content->resize(total);
  return whole;
}

Bytes readFileStart(const Text& path, std::size_t count) {
  FileHandle f(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return Bytes();
  Bytes content(count);
  DWORD done = 0;
  if (!ReadFile(f.get(), content.data(), static_cast<DWORD>(count), &done, nullptr)) return Bytes();
  content.resize(done);
  return content;
}

Bytes readFile(const Text& path) {
  Bytes content;
  readFile(path, &content);
  return content;
}

bool rewriteFileFrom(const Text& path, std::size_t offset, const Bytes& tail) {
  // A read-only file is not written, as Windows has it (Wine run by root would).
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FileHandle f(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(f.get(), at, nullptr, FILE_BEGIN)) return false;
  std::size_t written = 0;
  while (written < tail.size()) {
    DWORD done = 0;
    if (!WriteFile(f.get(), tail.data() + written, static_cast<DWORD>(tail.size() - written), &done, nullptr) ||
        done == 0)
      return false;
    written += done;
  }
  return SetEndOfFile(f.get()) != 0;
}

bool writeFile(const Text& path, std::initializer_list<const Bytes*> parts) {
  if (path.empty()) return false;
  FileHandle f(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  for (const Bytes* part : parts) {
    std::size_t written = 0;
    while (written < part->size()) {
      DWORD done = 0;
      if (!WriteFile(f.get(), part->data() + written, static_cast<DWORD>(part->size() - written), &done, nullptr))
        return false;
      written += done;
    }
  }
  return true;
}

bool writeFile(const Text& path, const Bytes& content) { return writeFile(path, {&content}); }

bool writeFileFlushed(const Text& path, const Bytes& content) {
  if (path.empty()) return false;
  FileHandle f(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  std::size_t written = 0;
  while (written < content.size()) {
    DWORD done = 0;
    if (!WriteFile(f.get(), content.data() + written, static_cast<DWORD>(content.size() - written), &done, nullptr) ||
        done == 0)
      return false;
    written += done;
  }
  return FlushFileBuffers(f.get()) != 0;
}

bool appendFile(const Text& path, const Bytes& content) {
  if (path.empty()) return false;
  // Append access alone: every write goes to the end, also when another
  // program appends to the file meanwhile. A read-only file is not written.
  const DWORD a = GetFileAttributesW(wide(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FileHandle f(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  std::size_t written = 0;
  while (written < content.size()) {
    DWORD done = 0;
    if (!WriteFile(f.get(), content.data() + written, static_cast<DWORD>(content.size() - written), &done, nullptr) ||
        done == 0)
      return false;
    written += done;
  }
  return true;
}

long long fileSize(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

long long fileWriteTime(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
}

bool replaceFile(const Text& source, const Text& target) {
  const std::wstring from = widePath(source), to = widePath(target);
  const DWORD a = GetFileAttributesW(to.c_str());
  if (a == INVALID_FILE_ATTRIBUTES && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  // Windows refuses to replace a read-only file; say so the same way
  // everywhere. A folder is never replaced.
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (a != INVALID_FILE_ATTRIBUTES) carryOver(to, from, a);
  // With a backup name a failure leaves both names as they were, or (the
  // replacement could not be moved in) the old file under the backup name.
  const std::wstring backup = to + L".replaced";
  DeleteFileW(backup.c_str());  // one an interrupted save left
  if (ReplaceFileW(to.c_str(), from.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    DeleteFileW(backup.c_str());
    return true;
  }
  DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is at the backup name and the new one, with what it
    // took over, still at its own: finish the move, or put the old one back.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      DeleteFileW(backup.c_str());
      return true;
    }
    error = GetLastError();
    MoveFileExW(backup.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_UNABLE_TO_REMOVE_REPLACED and
  // the rest: both files kept their names. A file another program holds is
  // told as such, whatever code the replace gave for it.
  if (!heldError(error) && (heldByAnother(to) || heldByAnother(from))) error = ERROR_SHARING_VIOLATION;
  SetLastError(error);
  return false;
}

bool replaceFileWhenFree(const Text& source, const Text& target, long long heldWaitMilliseconds) {
  const long long end = steadyMilliseconds() + heldWaitMilliseconds;
  for (;;) {
    if (replaceFile(source, target)) return true;
    const DWORD error = GetLastError();
    if (!heldError(error) || steadyMilliseconds() >= end) {
      SetLastError(error);
      return false;
    }
    Sleep(kRetryMilliseconds);
  }
}

Replaceable replaceableNow(const Text& path, long long heldWaitMilliseconds) {
  const std::wstring wide = widePath(path);
  const long long end = steadyMilliseconds() + heldWaitMilliseconds;
  for (;;) {
    const DWORD a = GetFileAttributesW(wide.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Replaceable::Yes;
      SetLastError(error);
      return Replaceable::Denied;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) return Replaceable::Folder;
    if (a & FILE_ATTRIBUTE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return Replaceable::ReadOnly;
    }
    // Opened for deletion, as the replace will need it, with every sharing allowed.
    FileHandle f(CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (f) return Replaceable::Yes;
    const DWORD error = GetLastError();
    if (!heldError(error)) {
      SetLastError(error);
      return Replaceable::Denied;
    }
    if (steadyMilliseconds() >= end) {
      SetLastError(error);
      return Replaceable::Held;
    }
    Sleep(kRetryMilliseconds);
  }
}

Text lastFileErrorText() {
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) return Text();
  return systemErrorText(code);
}

bool lastFileErrorWasHeld() { return heldError(GetLastError()); }

}  // namespace rt
