// The local servers of run_with_mail_server.sh as the Windows tests see them.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace winetest {

// An environment variable; "" when unset.
std::string variable(const char* name);
// A Unix path as Wine shows it (drive Z:).
std::string windowsPath(std::string path);
// The port in the named variable; 0 when unset.
int port(const char* name);
// Runs the test `filter` of this program again in a child with the variables
// set, waits at most two minutes; the child's exit code (0: its tests passed).
int runThisTestInChild(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& variables);

}  // namespace winetest
