// Saving the settings: the changed values into Guest.ini in one step (a
// missing one from the sample), the password as pwdseal.exe writes it, and a
// folder that cannot be written found before anything is.
#include <gtest/gtest.h>

#include "runtime/files.h"
#include "runtime/ini.h"
#include "settings/guest_ini_sample.h"
#include "settings/password_file.h"
#include "settings/save_settings.h"
#include "settings/write_password_file.h"
#include "tests/support/test_support.h"

namespace {

TEST(SaveSettings, AMissingGuestIniStartsFromTheSampleWithItsComments) {
  qptest::TempFolder dir;
  settings::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "发件邮箱", "boss@qq.com"}, {"config", "SMTP邮件服务器", "smtp.qq.com"}};
  ASSERT_EQ(settings::saveSettings(request), "");
  const rt::Bytes saved = rt::readFile(dir.file("Guest.ini"));
  rt::Bytes expected = rt::iniWithValues(settings::guestIniSample(), request.values);
  EXPECT_EQ(saved, expected);
  const std::string text = rt::textOfBytes(saved);
  EXPECT_NE(text.find("; 发信邮箱（也是登录 SMTP 服务器的账号）"), std::string::npos);
  EXPECT_NE(text.find("\r\n发件邮箱=boss@qq.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n留言类型=网络故障|电脑故障|外设故障|服务建议|其他\r\n"), std::string::npos);
  EXPECT_FALSE(rt::fileExists(dir.file("inc") + rt::pathSeparator() + "config.db"));
}

TEST(SaveSettings, ThePasswordIsWrittenAsPwdsealWritesItAndOnlyWhenGiven) {
  qptest::TempFolder dir;
  const std::string inc = dir.file("inc");
  ASSERT_TRUE(rt::createFolder(inc));
  const std::string db = inc + rt::pathSeparator() + "config.db";
  const rt::Bytes old = settings::encryptPasswordFile(rt::toBytes("old-code"));
  ASSERT_TRUE(rt::writeFile(db, old));
  ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), rt::toBytes("[config]\r\n发件邮箱=a@qq.com\r\n")));

  settings::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "发件邮箱", "b@qq.com"}};
  ASSERT_EQ(settings::saveSettings(request), "");
  EXPECT_EQ(rt::readFile(db), old);  // no password typed: the file is not written

  request.values.clear();
  request.sealedPassword = settings::encryptPasswordFile(rt::toBytes("abcdefghijklmnop"));
  ASSERT_EQ(settings::saveSettings(request), "");
  EXPECT_EQ(rt::readFile(db), request.sealedPassword);
  EXPECT_EQ(rt::textOfBytes(settings::decryptPasswordFile(rt::readFile(db))), "abcdefghijklmnop");
  EXPECT_FALSE(rt::fileExists(inc + rt::pathSeparator() + settings::kPasswordFileTemporaryName));
  EXPECT_FALSE(rt::fileExists(dir.file("Guest.ini") + rt::kIniTemporarySuffix));
}

TEST(SaveSettings, AFolderThatIsNotThereIsNamedAndNothingIsWritten) {
  qptest::TempFolder dir;
  const std::string folder = dir.file("gone");
  settings::SaveRequest request;
  request.programFolder = folder;
  request.values = {{"config", "发件邮箱", "b@qq.com"}};
  request.sealedPassword = settings::encryptPasswordFile(rt::toBytes("code"));
  const std::string message = settings::saveSettings(request);
  EXPECT_NE(message.find("无法保存：文件夹 " + folder + " 不能写入"), std::string::npos) << message;
  EXPECT_NE(message.find("以管理员身份运行"), std::string::npos);
  EXPECT_FALSE(rt::folderExists(folder));
}

// Another sealed file of inc that the caller writes afterwards (the robots'
// notify.db): inc is tried first as for the password, and nothing else is
// written when only that file changes.
TEST(SaveSettings, AnotherIncFileToWriteHasItsFolderTriedFirst) {
  qptest::TempFolder dir;
  settings::SaveRequest request;
  request.programFolder = dir.file("gone");
  request.otherIncFileToWrite = true;
  const std::string message = settings::saveSettings(request);
  EXPECT_NE(message.find("无法保存：文件夹 " + dir.file("gone") + " 不能写入"), std::string::npos) << message;

  ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), rt::toBytes("[config]\r\n发件邮箱=a@qq.com\r\n")));
  request.programFolder = dir.path();
  ASSERT_EQ(settings::saveSettings(request), "");
  EXPECT_EQ(rt::readFile(dir.file("Guest.ini")), rt::toBytes("[config]\r\n发件邮箱=a@qq.com\r\n"));
  EXPECT_FALSE(rt::fileExists(dir.file("inc")));  // only tried: the caller's file makes it
}

}  // namespace
