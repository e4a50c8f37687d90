#include <cstdlib>

#include "runtime/local_app_data.h"

namespace rt {
namespace {

Text variable(const char* name) {
  const char* value = std::getenv(name);
  Text text = value ? value : "";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

Text localAppDataFolder() {
  Text folder = variable("LOCALAPPDATA");
  if (folder.empty()) folder = variable("XDG_DATA_HOME");
  if (folder.empty()) {
    const Text home = variable("HOME");
    if (!home.empty()) folder = home + "/.local/share";
  }
  return folder;
}

}  // namespace rt
