#include <windows.h>
#include <shellapi.h>

#include "runtime/shell_open.h"

#include "runtime/external_function.h"
#include "runtime/handle.h"

namespace rt {
namespace {

// Bound by name: the shell is loaded only when a link is opened.
const ExternalFunction<decltype(&::ShellExecuteA)> shellExecute{"shell32.dll", "ShellExecuteA"};

}  // namespace


int shellOpen(int verb, const Text& file, const Text& parameters, const Text& folder, int showMode) {
  static const char* const kVerbs[] = {nullptr, "edit", "explore", "find", "open", "print"};
  static const int kShow[] = {SW_SHOWNORMAL,    SW_HIDE,           SW_SHOWNORMAL,     SW_SHOWMINIMIZED,
                              SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE};
  const char* operation = verb >= 1 && verb <= 5 ? kVerbs[verb] : nullptr;
  int show = showMode >= 1 && showMode <= 6 ? kShow[showMode] : SW_SHOWNORMAL;
  // Shell extensions that handle the verb may use COM.
  ComApartment com;
  HINSTANCE result = shellExecute(nullptr, operation, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                                   folder.empty() ? nullptr : folder.c_str(), show);
  return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

}  // namespace rt
