// sealrobots FOLDER [ADDRESS[|SECRET]]...: stores the robots as FOLDER\inc\notify.db
// with the key text of this build, as the settings window does (none: the file
// is removed). For the end-to-end tests, which give msgboard its robots. The
// arguments are taken in UTF-16, as the settings window's texts are.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "notify/robot_file.h"
#include "runtime/text_encoding.h"

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    std::fprintf(stderr, "usage: sealrobots FOLDER [ADDRESS[|SECRET]]...\n");
    return 2;
  }
  rt::Text lines;
  for (int i = 2; i < argc; ++i) lines += rt::textOfWide(argv[i]) + "\n";
  const rt::Text folder = rt::textOfWide(argv[1]);
  LocalFree(argv);
  const rt::Text problem = notify::writeRobotFile(folder, notify::robotsOfLines(lines));
  if (problem.empty()) return 0;
  std::fprintf(stderr, "sealrobots: %s\n", problem.c_str());
  return 1;
}
