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
  EXPECT_EQ(rt::readIni(ini, "config", "name"), "名字");  // GBK C3 FB D7 D6 in the file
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

// One reader answers every key from one reading of the file, by the profile
// rules, as readIni does for the same file.
TEST(Ini, AReaderAnswersByTheProfileRulesFromOneReading) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("port=9\r\n[config]\r\nport = 465 \r\n; name=no\r\nname=\"\xC3\xFB\xD7\xD6\"\r\n"
                                             "port=466\r\n[other]\r\nport=1\r\n[CONFIG]\r\nextra=x\r\n")));
  const rt::IniReader reader(ini);
  const struct {
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* expected;
  } keys[] = {
      {"config", "port", "", "465"},                // blanks around the value dropped; the first key line counts
      {"CONFIG", "PORT", "", "465"},                // names without regard to ASCII case
      {"config", "name", "", "名字"},               // one pair of quotes dropped (GBK in the file)
      {"config", "; name", "c", "c"},               // a comment line holds no key
      {"other", "port", "", "1"},                   // its own section's line; one before any section counts for none
      {"config", "extra", "d", "x"},                // a later section of the same name
      {"config", "missing", "dflt  ", "dflt"},      // the default, less its trailing blanks
      {"none", "port", "7", "7"},
      {"config", "   ", "dflt", ""},               // no key name: nothing at all
      {" ", "port", "dflt", ""},                    // no section name: nothing at all
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(std::string(k.section) + "/" + k.key);
    EXPECT_EQ(reader.read(k.section, k.key, k.defaultValue), k.expected);
    EXPECT_EQ(rt::readIni(ini, k.section, k.key, k.defaultValue), k.expected);
  }

  // Later changes of the file are not seen by a reader made before them.
  ASSERT_TRUE(rt::writeIni(ini, "config", "port", "25"));
  EXPECT_EQ(reader.read("config", "port"), "465");
  EXPECT_EQ(rt::IniReader(ini).read("config", "port"), "25");
  // No file, or no name: defaults, or nothing at all.
  EXPECT_EQ(rt::IniReader(dir.file("none.ini")).read("config", "port", "7"), "7");
  EXPECT_EQ(rt::IniReader("").read("config", "port", "7"), "");
}

// A missing file is no error; one that is there and cannot be read is, with
// the system's words.
TEST(Ini, AMissingFileReadsAsEmptyAndAnUnreadableOneSaysWhy) {
  qptest::TempFolder dir;
  rt::Bytes bytes = rt::toBytes("x");
  rt::Text why = "untouched";
  EXPECT_TRUE(rt::readIniBytes(dir.file("none.ini"), &bytes, &why, 0));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(why, "untouched");
  const rt::IniReader missing(dir.file("none.ini"), 1000);
  EXPECT_EQ(missing.readError(), "");
  EXPECT_EQ(missing.read("config", "port", "7"), "7");

  // A folder of that name cannot be read as a file.
  const std::string folder = dir.file("Guest.ini");
  ASSERT_TRUE(rt::createFolder(folder));
  EXPECT_FALSE(rt::readIniBytes(folder, &bytes, &why, 0));
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(why, "");
  EXPECT_NE(why, "untouched");
  const rt::IniReader unreadable(folder, 1000);
  EXPECT_EQ(unreadable.readError(), why);
  EXPECT_EQ(unreadable.read("config", "port", "7"), "7");
}
