#include <cerrno>
#include <cstring>

#include "runtime/files.h"
#include "runtime/ini.h"

namespace rt {

// No other program can hold a file here the way Windows sharing modes do:
// nothing to wait for.
bool readIniBytes(const Text& file, Bytes* content, Text* why, long long) {
  errno = 0;
  if (readFile(file, content)) return true;
  Text words = lastFileErrorText();
  content->clear();
  if (folderExists(file)) words = std::strerror(EISDIR);  // readFile takes no folder, and says nothing
  else if (!fileExists(file)) return true;
  if (why) *why = words.empty() ? Text(std::strerror(EIO)) : words;
  return false;
}

}  // namespace rt
