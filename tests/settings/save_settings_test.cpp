// Saving the settings: the changed values into Guest.ini in one step (a
// missing one from the sample), the password as pwdseal.exe writes it, the
// robots' notify.db beside it, and a folder or file that cannot be written
// found before anything is.
#include <gtest/gtest.h>

#include "common/password_file.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "settings/guest_ini_sample.h"
#include "settings/save_settings.h"
#include "settings/write_password_file.h"
#include "tests/support/test_support.h"

namespace {

TEST(SaveSettings, AMissingGuestIniStartsFromTheSampleWithItsComments) {
  qptest::TempFolder dir;
  settings::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "发件邮箱", "boss@qq.com"}, {"config", "SMTP邮件服务器", "smtp.qq.com"}};
  ASSERT_EQ(settings::saveSettings(request).message, "");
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
  const rt::Bytes old = common::encryptPasswordFile(rt::toBytes("old-code"));
  ASSERT_TRUE(rt::writeFile(db, old));
  ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), rt::toBytes("[config]\r\n发件邮箱=a@qq.com\r\n")));

  settings::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "发件邮箱", "b@qq.com"}};
  ASSERT_EQ(settings::saveSettings(request).message, "");
  EXPECT_EQ(rt::readFile(db), old);  // no password typed: the file is not written

  request.values.clear();
  request.sealedPassword = common::encryptPasswordFile(rt::toBytes("abcdefghijklmnop"));
  ASSERT_EQ(settings::saveSettings(request).message, "");
  EXPECT_EQ(rt::readFile(db), request.sealedPassword);
  EXPECT_EQ(rt::textOfBytes(common::decryptPasswordFile(rt::readFile(db))), "abcdefghijklmnop");
  EXPECT_FALSE(rt::fileExists(inc + rt::pathSeparator() + settings::kPasswordFileTemporaryName));
  EXPECT_FALSE(rt::fileExists(dir.file("Guest.ini") + rt::kIniTemporarySuffix));
}

TEST(SaveSettings, AFolderThatIsNotThereIsNamedAndNothingIsWritten) {
  qptest::TempFolder dir;
  const std::string folder = dir.file("gone");
  settings::SaveRequest request;
  request.programFolder = folder;
  request.values = {{"config", "发件邮箱", "b@qq.com"}};
  request.sealedPassword = common::encryptPasswordFile(rt::toBytes("code"));
  const settings::SaveOutcome outcome = settings::saveSettings(request);
  EXPECT_EQ(outcome.result, settings::SaveResult::NotWritable);
  EXPECT_NE(outcome.message.find("无法保存：文件夹 " + folder + " 不能写入"), std::string::npos) << outcome.message;
  EXPECT_NE(outcome.message.find("以管理员身份运行"), std::string::npos);
  EXPECT_FALSE(rt::folderExists(folder));
}

// Another sealed file of inc (the robots' notify.db) is saved with the rest:
// inc is tried first as for the password, and only that file is written
// when only it changes; no robots left removes it.
TEST(SaveSettings, AnotherIncFileIsSavedWithTheRestAndItsFolderTriedFirst) {
  qptest::TempFolder dir;
  settings::SaveRequest request;
  request.programFolder = dir.file("gone");
  request.otherIncFiles = {{"notify.db", common::encryptPasswordFile(rt::toBytes("https://robot.example/|\r\n"))}};
  const settings::SaveOutcome refused = settings::saveSettings(request);
  EXPECT_EQ(refused.result, settings::SaveResult::NotWritable);
  EXPECT_NE(refused.message.find("无法保存：文件夹 " + dir.file("gone") + " 不能写入"), std::string::npos)
      << refused.message;

  const rt::Bytes ini = rt::toBytes("[config]\r\n发件邮箱=a@qq.com\r\n");
  ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), ini));
  request.programFolder = dir.path();
  ASSERT_EQ(settings::saveSettings(request).message, "");
  EXPECT_EQ(rt::readFile(dir.file("Guest.ini")), ini);
  const std::string robots = dir.file("inc") + rt::pathSeparator() + "notify.db";
  EXPECT_EQ(rt::readFile(robots), request.otherIncFiles[0].sealed);
  EXPECT_FALSE(rt::fileExists(robots + ".tmp"));
  EXPECT_FALSE(rt::fileExists(dir.file("inc") + rt::pathSeparator() + settings::kPasswordFileName));

  request.otherIncFiles[0].sealed.clear();
  ASSERT_EQ(settings::saveSettings(request).message, "");
  EXPECT_FALSE(rt::fileExists(robots));
  EXPECT_EQ(rt::readFile(dir.file("Guest.ini")), ini);
}

// No half-save: a file in the way is found before anything is written, and
// every file stays as it was.
TEST(SaveSettings, AFileInTheWayIsFoundBeforeAnythingIsWritten) {
  for (const char* inTheWay : {"config.db", "notify.db"}) {
    SCOPED_TRACE(inTheWay);
    qptest::TempFolder dir;
    const std::string inc = dir.file("inc");
    ASSERT_TRUE(rt::createFolder(inc));
    const rt::Bytes ini = rt::toBytes("[config]\r\n网吧名字=星光网吧\r\n");
    ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), ini));
    const rt::Bytes old = common::encryptPasswordFile(rt::toBytes("old-code"));
    const std::string db = inc + rt::pathSeparator() + "config.db";
    const bool passwordInTheWay = std::string(inTheWay) == "config.db";
    if (!passwordInTheWay) {
      ASSERT_TRUE(rt::writeFile(db, old));
    }
    // A folder where the file should be.
    ASSERT_TRUE(rt::createFolder(inc + rt::pathSeparator() + inTheWay));

    settings::SaveRequest request;
    request.programFolder = dir.path();
    request.values = {{"config", "网吧名字", "月光网吧"}};
    request.sealedPassword = common::encryptPasswordFile(rt::toBytes("new-code"));
    request.otherIncFiles = {{"notify.db", common::encryptPasswordFile(rt::toBytes("https://robot.example/|\r\n"))}};
    const settings::SaveOutcome outcome = settings::saveSettings(request);
    EXPECT_EQ(outcome.result, settings::SaveResult::FileInTheWay);
    EXPECT_NE(outcome.message.find(inc + rt::pathSeparator() + inTheWay + " 是一个文件夹"), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find("设置和密码都没有保存"), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.message.find("已保存"), std::string::npos) << outcome.message;
    EXPECT_EQ(rt::readFile(dir.file("Guest.ini")), ini);
    if (!passwordInTheWay) {
      EXPECT_EQ(rt::readFile(db), old);
    }
    for (const std::string& left : {dir.file("Guest.ini") + rt::kIniTemporarySuffix, db + ".tmp",
                                   inc + rt::pathSeparator() + "notify.db.tmp"})
      EXPECT_FALSE(rt::fileExists(left)) << left;
  }
}

}  // namespace
