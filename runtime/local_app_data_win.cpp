#include <windows.h>
#include <shlobj.h>

#include "runtime/external_function.h"
#include "runtime/local_app_data.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

// Bound at first use: the shell is not loaded for a program that never needs it.
const ExternalFunction<decltype(&::SHGetFolderPathW)> shGetFolderPath{"shell32.dll", "SHGetFolderPathW"};

Text withoutTrailingSeparator(Text path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

Text localAppDataFolder() {
  wchar_t buffer[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, sizeof buffer / sizeof buffer[0]);
  if (n > 0 && n < sizeof buffer / sizeof buffer[0]) return withoutTrailingSeparator(textOfWide(buffer, n));
  wchar_t folder[MAX_PATH] = {};
  if (SUCCEEDED(shGetFolderPath(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return withoutTrailingSeparator(textOfWide(folder));
  return Text();
}

}  // namespace rt
