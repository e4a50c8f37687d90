#include <windows.h>
#include <shellapi.h>

#include "runtime/shell_open.h"

#include "runtime/external_function.h"
#include "runtime/handle.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

// Bound by name: the shell is loaded only when a link is opened.
const ExternalFunction<decltype(&::ShellExecuteW)> shellExecute{"shell32.dll", "ShellExecuteW"};

}  // namespace


int shellOpen(int verb, const Text& file, const Text& parameters, const Text& folder, int showMode) {
  static const wchar_t* const kVerbs[] = {nullptr, L"edit", L"explore", L"find", L"open", L"print"};
  static const int kShow[] = {SW_SHOWNORMAL,    SW_HIDE,           SW_SHOWNORMAL,     SW_SHOWMINIMIZED,
                              SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE};
  const wchar_t* operation = verb >= 1 && verb <= 5 ? kVerbs[verb] : nullptr;
  int show = showMode >= 1 && showMode <= 6 ? kShow[showMode] : SW_SHOWNORMAL;
  // Shell extensions that handle the verb may use COM.
  ComApartment com;
  const std::wstring wideFile = wideText(file), wideParameters = wideText(parameters), wideFolder = wideText(folder);
  HINSTANCE result = shellExecute(nullptr, operation, wideFile.c_str(), parameters.empty() ? nullptr : wideParameters.c_str(),
                                   folder.empty() ? nullptr : wideFolder.c_str(), show);
  return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

}  // namespace rt
