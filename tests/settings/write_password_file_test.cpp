// Writing inc/config.db through a temporary file, on real files in a temp folder.
#include <gtest/gtest.h>

#include "runtime/files.h"
#include "common/password_file.h"
#include "settings/write_password_file.h"
#include "tests/support/test_support.h"

namespace {

std::string inInc(const qptest::TempFolder& folder, const std::string& name = "") {
  const std::string inc = folder.file("inc");
  return name.empty() ? inc : inc + rt::pathSeparator() + name;
}

}  // namespace

TEST(WritePasswordFile, CreatesIncAndWritesExactlyTheBytes) {
  qptest::TempFolder folder;
  const rt::Bytes sealed = common::encryptPasswordFile(rt::toBytes("secret"));
  EXPECT_EQ(settings::writePasswordFile(folder.path(), sealed), "");
  EXPECT_TRUE(rt::folderExists(inInc(folder)));
  EXPECT_EQ(rt::readFile(inInc(folder, "config.db")), sealed);
  EXPECT_FALSE(rt::fileExists(inInc(folder, settings::kPasswordFileTemporaryName)));
}

TEST(WritePasswordFile, ReplacesTheOldFileWholeAlsoWithAnEmptyOne) {
  qptest::TempFolder folder;
  ASSERT_EQ(settings::writePasswordFile(folder.path(), common::encryptPasswordFile(rt::toBytes("a-much-longer-password"))), "");
  const rt::Bytes shorter = common::encryptPasswordFile(rt::toBytes("short"));
  EXPECT_EQ(settings::writePasswordFile(folder.path(), shorter), "");
  EXPECT_EQ(rt::readFile(inInc(folder, "config.db")), shorter);
  // An empty password is a 0-byte file.
  EXPECT_EQ(settings::writePasswordFile(folder.path(), rt::Bytes()), "");
  EXPECT_TRUE(rt::fileExists(inInc(folder, "config.db")));
  EXPECT_TRUE(rt::readFile(inInc(folder, "config.db")).empty());
}

TEST(WritePasswordFile, FailuresGiveAReasonAndLeaveWhatWasThere) {
  const rt::Bytes old = common::encryptPasswordFile(rt::toBytes("old"));
  const rt::Bytes sealed = common::encryptPasswordFile(rt::toBytes("new"));
  {
    SCOPED_TRACE("config.db is a folder");
    qptest::TempFolder folder;
    ASSERT_TRUE(rt::createFolder(inInc(folder)));
    ASSERT_TRUE(rt::createFolder(inInc(folder, "config.db")));
    const rt::Text reason = settings::writePasswordFile(folder.path(), sealed);
    EXPECT_NE(rt::findText(reason, inInc(folder, "config.db")), -1) << reason;
    EXPECT_TRUE(rt::folderExists(inInc(folder, "config.db")));
    EXPECT_FALSE(rt::fileExists(inInc(folder, settings::kPasswordFileTemporaryName)));
  }
  {
    SCOPED_TRACE("inc is a file");
    qptest::TempFolder folder;
    ASSERT_TRUE(rt::writeFile(inInc(folder), old));
    const rt::Text reason = settings::writePasswordFile(folder.path(), sealed);
    EXPECT_NE(rt::findText(reason, inInc(folder)), -1) << reason;
    EXPECT_EQ(rt::readFile(inInc(folder)), old);
  }
}
