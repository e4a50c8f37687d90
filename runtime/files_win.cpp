#include <windows.h>

#include "runtime/files.h"
#include "runtime/system_error_text.h"
#include "runtime/text_encoding.h"
#include "runtime/handle.h"

namespace rt {
namespace {

Text modulePath() {
  char buffer[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return Text(buffer, n);
}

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
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool nothingAt(const Text& path) {
  const std::u16string wide = utf16FromGbk(path);
  if (GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str())) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool folderExists(const Text& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool createFolder(const Text& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool deleteFile(const Text& path) { return DeleteFileA(path.c_str()) != 0; }

bool readFile(const Text& path, Bytes* content) {
  content->clear();
  FileHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

Bytes readFile(const Text& path) {
  Bytes content;
  readFile(path, &content);
  return content;
}

bool rewriteFileFrom(const Text& path, std::size_t offset, const Bytes& tail) {
  // A read-only file is not written, as Windows has it (Wine run by root would).
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FileHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
  FileHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  FileHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FileHandle f(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

long long fileWriteTime(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
}

bool replaceFile(const Text& source, const Text& target) {
  // Windows refuses to replace a read-only file; say so the same way everywhere.
  const DWORD a = GetFileAttributesA(target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

Text lastFileErrorText() {
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) return Text();
  return systemErrorText(code);
}

}  // namespace rt
