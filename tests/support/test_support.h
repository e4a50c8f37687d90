// Helpers shared by the tests.
#pragma once
#include <string>

namespace qptest {

// The source and build folders of this checkout, as the platform names them
// (under Wine: Z:\... paths).
std::string sourceDir();
std::string binaryDir();
std::string binDir();

// A new empty folder that is removed with this value.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace qptest
