#include <windows.h>
#include <shlobj.h>

#include "runtime/external_function.h"
#include "runtime/local_app_data.h"

namespace rt {
namespace {

// Bound at first use: the shell is not loaded for a program that never needs it.
const ExternalFunction<decltype(&::SHGetFolderPathA)> shGetFolderPath{"shell32.dll", "SHGetFolderPathA"};

Text withoutTrailingSeparator(Text path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

Text localAppDataFolder() {
  char buffer[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) return withoutTrailingSeparator(Text(buffer, n));
  char folder[MAX_PATH] = {};
  if (SUCCEEDED(shGetFolderPath(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return withoutTrailingSeparator(folder);
  return Text();
}

}  // namespace rt
