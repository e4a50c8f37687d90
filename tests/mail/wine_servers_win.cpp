#include "tests/mail/wine_servers.h"

#include <windows.h>

#include <cstdlib>

#include "runtime/handle.h"

namespace winetest {

std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string windowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

int port(const char* name) { return std::atoi(variable(name).c_str()); }

int runThisTestInChild(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& variables) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = "\"" + std::string(self) + "\" --gtest_color=no --gtest_filter=" + filter;
  for (const auto& v : variables) SetEnvironmentVariableA(v.first.c_str(), v.second.c_str());
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessA(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  for (const auto& v : variables) SetEnvironmentVariableA(v.first.c_str(), nullptr);
  if (!started) return -1;
  rt::KernelHandle process(pi.hProcess), thread(pi.hThread);
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return -1;
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace winetest
