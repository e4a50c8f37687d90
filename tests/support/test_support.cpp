#include "tests/support/test_support.h"

#include <cstdlib>

#include "runtime/files.h"

namespace qptest {

std::string hostPath(const std::string& unixPath);  // test_support_win.cpp / _posix.cpp

namespace {

std::string fromEnvironment(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return hostPath(v && *v ? v : fallback);
}

}  // namespace

std::string sourceDir() { return fromEnvironment("QP_SOURCE_DIR", QP_SOURCE_DIR_DEFAULT); }
std::string binaryDir() { return fromEnvironment("QP_BINARY_DIR", QP_BINARY_DIR_DEFAULT); }
std::string binDir() { return binaryDir() + rt::pathSeparator() + "bin"; }

std::string TempFolder::file(const std::string& name) const { return path_ + rt::pathSeparator() + name; }

}  // namespace qptest
