#include "runtime/files.h"
#include "runtime/ini.h"

namespace rt {

// No other program can hold a file here the way Windows sharing modes do:
// nothing to wait for.
bool readIniBytes(const Text& file, Bytes* content, Text* why, long long) {
  if (readFile(file, content)) return true;
  const Text words = lastFileErrorText();
  content->clear();
  if (!fileExists(file) && !folderExists(file)) return true;
  if (why) *why = words;
  return false;
}

}  // namespace rt
