#include <iconv.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace qptest {

namespace {

std::string convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out(text.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size(), outLeft = out.size();
  char* o = &out[0];
  const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::string();
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string gbk(const std::string& utf8) { return convert("CP936", "UTF-8", utf8); }
std::string utf8OfGbk(const std::string& gbk) { return convert("UTF-8", "CP936", gbk); }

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
