#include <windows.h>

#include <vector>

#include "runtime/ini.h"

namespace rt {
namespace {

Text cutLeadingControls(const Text& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  return s.substr(i);
}

}  // namespace

Text readIni(const Text& file, const Text& section, const Text& key, const Text& defaultValue) {
  Text f = cutLeadingControls(file), s = cutLeadingControls(section), k = cutLeadingControls(key);
  if (f.empty() || s.empty() || k.empty()) return Text();
  std::vector<char> buffer(10240, '\0');
  DWORD n = GetPrivateProfileStringA(s.c_str(), k.c_str(), defaultValue.c_str(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), f.c_str());
  return Text(buffer.data(), n);
}

bool writeIni(const Text& file, const Text& section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section.c_str(), key, value, file.c_str()) != 0;
}

}  // namespace rt
