#include <gtest/gtest.h>

#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/support/test_support.h"

TEST(Ini, ReadsWritesAndAppliesTheProfileRules) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\nport = 465 \r\nname=\xC3\xFB\xD7\xD6\r\n[other]\r\nport=1\r\n")));
  EXPECT_EQ(rt::readIni(ini, "config", "port"), "465");
  EXPECT_EQ(rt::readIni(ini, "CONFIG", "PORT"), "465");
  EXPECT_EQ(rt::readIni(ini, "config", "name"), "\xC3\xFB\xD7\xD6");
  EXPECT_EQ(rt::readIni(ini, "config", "missing", "dflt"), "dflt");
  EXPECT_EQ(rt::readIni(ini, "config", "   ", "dflt"), "");
  EXPECT_EQ(rt::readIni(ini, " ", "port", "dflt"), "");
  EXPECT_EQ(rt::readIni(dir.file("none.ini"), "config", "port", "7"), "7");

  ASSERT_TRUE(rt::writeIni(ini, "config", "lastTime", "2019-05-01 14:03:09"));
  EXPECT_EQ(rt::readIni(ini, "config", "lastTime"), "2019-05-01 14:03:09");
  EXPECT_EQ(rt::readIni(ini, "other", "port"), "1");
  ASSERT_TRUE(rt::writeIni(ini, "config", "lastTime", "2020-01-01 00:00:00"));
  EXPECT_EQ(rt::readIni(ini, "config", "lastTime"), "2020-01-01 00:00:00");

  const std::string fresh = dir.file("fresh.ini");
  ASSERT_TRUE(rt::writeIni(fresh, "config", "lastTime", "x"));
  EXPECT_EQ(rt::readIni(fresh, "config", "lastTime"), "x");
}
