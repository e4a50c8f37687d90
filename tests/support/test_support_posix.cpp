#include <stdlib.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace qptest {

std::string hostPath(const std::string& unixPath) { return unixPath; }

TempFolder::TempFolder() {
  char pattern[] = "/tmp/qp-test.XXXXXX";
  path_ = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qptest
