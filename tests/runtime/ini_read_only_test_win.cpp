// A settings file that may not be written stays as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/support/test_support.h"

TEST(IniReadOnly, WriteFailsAndLeavesTheFileAsItWas) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  const rt::Bytes before = rt::toBytes("[config]\r\nlastTime=2019-05-01 14:03:09\r\n公告=欢迎\r\n");
  ASSERT_TRUE(rt::writeFile(ini, before));
  ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(rt::writeIni(ini, "config", "lastTime", "2024-03-10 12:00:30"));
  EXPECT_FALSE(rt::writeIni(ini, "config", "newKey", "x"));
  EXPECT_EQ(rt::readFile(ini), before);
  EXPECT_EQ(rt::readIni(ini, "config", "lastTime"), "2019-05-01 14:03:09");
  SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
}
