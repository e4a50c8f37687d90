// Guest.ini's values read once as texts: each key as the file holds it or its
// default, which keys the file has, the encoding, and
// why a file could not be read.
#include <gtest/gtest.h>

#include "runtime/files.h"
#include "runtime/text_encoding.h"
#include "settings/setting_values.h"
#include "tests/support/test_support.h"

namespace {

TEST(SettingValues, EachKeyAsTheFileHoldsItOrItsDefault) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes(qptest::gbk("[config]\r\nssl=2\r\n发件邮箱端口= 465x \r\n留言间隔=\r\n"
                                                          "[网吧Q群]\r\nurl=\"qm.qq.com/q/abc\"\r\n"))));
  const settings::SettingValues v = settings::readSettingValues(ini);
  EXPECT_TRUE(v.fileFound);
  EXPECT_EQ(v.readError, "");
  EXPECT_EQ(v.encoding, rt::IniEncoding::Gbk);
  EXPECT_EQ(v["ssl"], "2");              // as held: the rules say what it means
  EXPECT_EQ(v["发件邮箱端口"], "465x");  // blanks around it dropped
  EXPECT_EQ(v["留言间隔"], "");
  EXPECT_EQ(v["url"], "qm.qq.com/q/abc");  // one pair of quotes dropped, as the profile functions do
  EXPECT_EQ(v["isSendimg"], "0");          // missing: the default
  EXPECT_EQ(v["不认识"], "");
  EXPECT_TRUE(v.has("ssl"));
  EXPECT_TRUE(v.has("留言间隔"));
  EXPECT_FALSE(v.has("isSendimg"));
  EXPECT_EQ(v.values.size(), settings::settingKeys().size());
}

TEST(SettingValues, AUnicodeFileGivesEveryCharacterOfItsTexts) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  // UTF-8 with a byte order mark: 公告 holds an emoji (U+1F600), 网吧名字 does not.
  const std::string text = "\xEF\xBB\xBF[config]\r\n\xE5\x85\xAC\xE5\x91\x8A=\xE6\xAC\xA2\xE8\xBF\x8E\xF0\x9F\x98\x80\r\n"
                           "\xE7\xBD\x91\xE5\x90\xA7\xE5\x90\x8D\xE5\xAD\x97=\xE6\x98\x9F\xE5\x85\x89\r\n";
  ASSERT_TRUE(rt::writeFile(ini, rt::Bytes(text.begin(), text.end())));
  const settings::SettingValues v = settings::readSettingValues(ini);
  EXPECT_EQ(v.encoding, rt::IniEncoding::Utf8WithBom);
  EXPECT_EQ(v["网吧名字"], "星光");
  EXPECT_EQ(v["公告"], "欢迎😀");  // GBK lacks the emoji; the text holds it all the same
}

TEST(SettingValues, AMissingOrUnreadableFileGivesTheDefaults) {
  qptest::TempFolder dir;
  const settings::SettingValues missing = settings::readSettingValues(dir.file("Guest.ini"));
  EXPECT_FALSE(missing.fileFound);
  EXPECT_EQ(missing.readError, "");
  EXPECT_EQ(missing["ssl"], "1");
  EXPECT_TRUE(missing.present.empty());

  // A folder in the file's place: there, and not readable.
  ASSERT_TRUE(rt::createFolder(dir.file("Guest.ini")));
  const settings::SettingValues unreadable = settings::readSettingValues(dir.file("Guest.ini"), 0);
  EXPECT_TRUE(unreadable.fileFound);
  EXPECT_NE(unreadable.readError, "");
  EXPECT_EQ(unreadable["ssl"], "1");
  EXPECT_TRUE(unreadable.present.empty());
}

}  // namespace
