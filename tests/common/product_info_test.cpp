// The product's name, version and maker, as compiled in from the build.
#include "common/product_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "runtime/files.h"
#include "tests/support/test_support.h"

namespace {

TEST(ProductInfo, VersionIsTheOneTheTopCMakeListsSets) {
  const rt::Bytes file = rt::readFile(qptest::sourceDir() + rt::pathSeparator() + "CMakeLists.txt");
  const std::string text(file.begin(), file.end());
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(project\(quillpost VERSION ([0-9]+\.[0-9]+\.[0-9]+))")));
  EXPECT_EQ(std::string(common::productVersion()), match[1].str());
  EXPECT_STREQ(common::productName(), "Quillpost");
}

// With the default build settings the about box reads as it always has: the
// defaults are pinned here as UTF-8 bytes.
TEST(ProductInfo, DefaultMakerDetailsAreTheAboutBoxTexts) {
  EXPECT_STREQ(common::makerName(), "Korvel");
  // 即时通讯：80516273
  EXPECT_STREQ(common::makerInstantMessaging(),
               "\xE5\x8D\xB3\xE6\x97\xB6\xE9\x80\x9A\xE8\xAE\xAF\xEF\xBC\x9A" "80516273");
  EXPECT_STREQ(common::makerEmail(), "korvel@quillpost.example");
  EXPECT_STREQ(common::makerWebAddress(), "https://quillpost.example");
}

}  // namespace
