// Helpers shared by the tests.
#pragma once
#include <string>

namespace qptest {

// The source and build folders of this checkout, as the platform names them
// (under Wine: Z:\... paths).
std::string sourceDir();
std::string binaryDir();
std::string binDir();

// The GBK bytes (code page 936) of a UTF-8 text, made by the platform itself
// (iconv, or Windows' own conversion), not by the code under test: for
// fixtures that stand for GBK files and peers. "" for a text GBK cannot hold.
std::string gbk(const std::string& utf8);
// The other way: GBK bytes as UTF-8; "" when they are no GBK text.
std::string utf8OfGbk(const std::string& gbk);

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
