// sealrobots FOLDER [ADDRESS[|SECRET]]...: stores the robots as FOLDER\inc\notify.db
// with the key text of this build, as the settings window does (none: the file
// is removed). For the end-to-end tests, which give msgboard its robots.
#include <cstdio>
#include <vector>

#include "notify/robot_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sealrobots FOLDER [ADDRESS[|SECRET]]...\n");
    return 2;
  }
  rt::Text lines;
  for (int i = 2; i < argc; ++i) lines += rt::Text(argv[i]) + "\n";
  const rt::Text problem = notify::writeRobotFile(argv[1], notify::robotsOfLines(lines));
  if (problem.empty()) return 0;
  std::fprintf(stderr, "sealrobots: %s\n", problem.c_str());
  return 1;
}
