#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/files.h"

namespace rt {
namespace {

Text modulePath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? Text(buffer, static_cast<std::size_t>(n)) : Text();
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

const char* pathSeparator() { return "/"; }

Text runDirectory() {
  Text path = modulePath();
  std::size_t slash = path.rfind('/');
  return slash == Text::npos ? Text() : path.substr(0, slash);
}

Text executableName() {
  Text path = modulePath();
  std::size_t slash = path.rfind('/');
  return slash == Text::npos ? path : path.substr(slash + 1);
}

bool fileExists(const Text& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool nothingAt(const Text& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool folderExists(const Text& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolder(const Text& path) { return mkdir(path.c_str(), 0755) == 0; }

bool deleteFile(const Text& path) { return unlink(path.c_str()) == 0; }

bool readFile(const Text& path, Bytes* content) {
  content->clear();
  if (!fileExists(path)) return false;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && st.st_size > 0) content->reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) content->insert(content->end(), buffer, buffer + n);
  return std::ferror(f.get()) == 0;
}

Bytes readFileStart(const Text& path, std::size_t count) {
  Bytes content(count);
  if (!fileExists(path)) return Bytes();
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return Bytes();
  content.resize(std::fread(content.data(), 1, count, f.get()));
  return content;
}

Bytes readFile(const Text& path) {
  Bytes content;
  readFile(path, &content);
  return content;
}

bool rewriteFileFrom(const Text& path, std::size_t offset, const Bytes& tail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t written = 0;
  while (ok && written < tail.size()) {
    const ssize_t n = pwrite(fd, tail.data() + written, tail.size() - written, static_cast<off_t>(offset + written));
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  ok = ok && ftruncate(fd, static_cast<off_t>(offset + tail.size())) == 0;
  return close(fd) == 0 && ok;
}

bool writeFile(const Text& path, std::initializer_list<const Bytes*> parts) {
  if (path.empty()) return false;
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  for (const Bytes* part : parts)
    if (!part->empty() && std::fwrite(part->data(), 1, part->size(), f.get()) != part->size()) return false;
  return std::fflush(f.get()) == 0;
}

bool writeFile(const Text& path, const Bytes& content) { return writeFile(path, {&content}); }

bool writeFileFlushed(const Text& path, const Bytes& content) {
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

bool appendFile(const Text& path, const Bytes& content) {
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && ok;
}

long long fileSize(const Text& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

long long fileWriteTime(const Text& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool replaceFile(const Text& source, const Text& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    // As on Windows, a file that may not be written is not replaced either,
    // and a folder never.
    if (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0) {
      errno = EACCES;
      return false;
    }
    // What was set on the old file: its permissions, and its owner and
    // group where this user may set them.
    chmod(source.c_str(), st.st_mode & 07777);
    if (chown(source.c_str(), st.st_uid, st.st_gid) != 0) errno = 0;
  }
  return std::rename(source.c_str(), target.c_str()) == 0;
}

// No other program can hold a file here the way Windows sharing modes do:
// nothing to wait for.
bool replaceFileWhenFree(const Text& source, const Text& target, long long) { return replaceFile(source, target); }

Replaceable replaceableNow(const Text& path, long long) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Replaceable::Yes;
    return Replaceable::Denied;
  }
  if (S_ISDIR(st.st_mode)) return Replaceable::Folder;
  if (access(path.c_str(), W_OK) != 0) {
    errno = EACCES;
    return Replaceable::ReadOnly;
  }
  return Replaceable::Yes;
}

Text lastFileErrorText() { return errno != 0 ? Text(std::strerror(errno)) : Text(); }

bool lastFileErrorWasHeld() { return false; }

}  // namespace rt
