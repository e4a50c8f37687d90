// The window's values as read from Guest.ini, what counts as changed, the
// checks as typed, and saving.
#include <gtest/gtest.h>

#include "configtool/guest_ini_sample.h"
#include "configtool/save_settings.h"
#include "configtool/setting_values.h"
#include "configtool/window_checks.h"
#include "pwdtool/password_file.h"
#include "pwdtool/write_password_file.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "tests/support/test_support.h"

namespace {

TEST(SettingValues, TheSwitchesAreTakenAsTheProgramsTakeThem) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  const struct {
    const char* file;
    const char* ssl;
    const char* screenshot;
  } cases[] = {
      {"[config]\r\n", "1", "0"},  // missing keys: the programs' defaults
      {"[config]\r\nssl=1\r\nisSendimg=1\r\n", "1", "1"},
      {"[config]\r\nssl=0\r\nisSendimg=0\r\n", "0", "0"},
      {"[config]\r\nssl=2\r\nisSendimg=yes\r\n", "0", "0"},  // not "1": off
      {"[config]\r\nssl=\r\nisSendimg=\r\n", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(rt::writeFile(ini, rt::toBytes(c.file)));
    const configtool::SettingValues v = configtool::readSettingValues(ini);
    EXPECT_TRUE(v.fileFound);
    EXPECT_EQ(v["ssl"], c.ssl);
    EXPECT_EQ(v["isSendimg"], c.screenshot);
  }
  EXPECT_FALSE(configtool::readSettingValues(dir.file("missing.ini")).fileFound);
}

TEST(SettingValues, OnlyTheValuesThatDifferAreWritten) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\nssl=2\r\n发件邮箱=a@qq.com\r\n公告=  欢迎  \r\n[网吧Q群]\r\ntitle=群\r\n")));
  const configtool::SettingValues loaded = configtool::readSettingValues(ini);
  std::map<std::string, std::string> now = loaded.values;
  // As loaded: nothing, not even ssl=2 read as "0".
  EXPECT_TRUE(configtool::changedValues(loaded, now).empty());
  now["发件邮箱"] = "b@163.com";
  now["url"] = "https://qun.example.cn/";
  now["ssl"] = "1";
  const std::vector<rt::IniValue> changed = configtool::changedValues(loaded, now);
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[0].key, "发件邮箱");
  EXPECT_EQ(changed[1].key, "ssl");
  EXPECT_EQ(changed[1].value, "1");
  EXPECT_EQ(changed[2].section, "网吧Q群");
  EXPECT_EQ(changed[2].key, "url");
}

TEST(SettingValues, LastTimeIsNoneOfTheWindowsKeys) {
  for (const configtool::SettingField& f : configtool::settingFields()) {
    EXPECT_STRNE(f.key, "lastTime");
    EXPECT_STRNE(f.purpose, "");
  }
  EXPECT_EQ(configtool::settingFields().size(), 16u);
}

std::map<std::string, std::string> goodValues() {
  return {{"发件邮箱", "guest@test.example"}, {"SMTP邮件服务器", "smtp.qq.com"}, {"发件邮箱端口", "465"},
          {"收件邮箱", "a@test.example|b@test.example"}, {"留言间隔", "60"}, {"caFile", ""}, {"公告", "欢迎"}};
}

TEST(WindowChecks, EachValueIsJudgedWithTheCheckWordsAndHint) {
  qptest::TempFolder dir;
  ASSERT_TRUE(rt::writeFile(dir.file("empty.pem"), rt::toBytes("no certificate here\n")));
  const struct {
    const char* key;
    const char* value;
    const char* detail;  // "" : no problem
    const char* hint;
  } cases[] = {
      {"发件邮箱", "", "没有填写", "填写 发件邮箱"},
      {"发件邮箱", "guest.test.example", "“guest.test.example”不是一个邮箱地址", "完整的邮箱地址"},
      {"发件邮箱端口", "465端口", "“465端口”不是一个可用的端口号（程序会当作 465）", "只能写一个数字"},
      {"发件邮箱端口", "70000", "“70000”不是一个可用的端口号（程序会当作 70000）", "只能写一个数字"},
      {"发件邮箱端口", "", "没有填写", "只能写一个数字"},
      {"SMTP邮件服务器", "", "没有填写", "填写 SMTP邮件服务器"},
      {"收件邮箱", "", "没有填写", "填写 收件邮箱"},
      {"收件邮箱", "a@test.example；b@test.example", "“a@test.exampleb@test.example”不是一个邮箱地址", "只能用竖线 | 分隔"},
      {"留言间隔", "60秒", "“60秒”不是一个数字（程序会当作 60 秒）", "只能写一个数字（秒）"},
      {"留言间隔", "-5", "“-5”不是一个数字（程序会当作 -5 秒）", "只能写一个数字（秒）"},
      {"留言间隔", "", "", ""},
      {"caFile", "inc\\missing-ca.pem", "missing-ca.pem", "caFile 指定的证书文件不存在"},
      {"caFile", "empty.pem", "里没有 PEM 格式的证书", "不是 PEM 格式的证书"},
      {"发件邮箱端口", "587", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    std::map<std::string, std::string> values = goodValues();
    values[c.key] = c.value;
    const configtool::WindowFindings findings = configtool::checkWindowValues(values, {}, dir.path());
    if (!*c.detail) {
      EXPECT_TRUE(findings.problems.empty());
      continue;
    }
    ASSERT_EQ(findings.problems.size(), 1u);
    EXPECT_EQ(findings.problems[0].key, c.key);
    EXPECT_NE(findings.problems[0].verdict.detail.find(c.detail), std::string::npos) << findings.problems[0].verdict.detail;
    EXPECT_NE(findings.problems[0].verdict.hint.find(c.hint), std::string::npos) << findings.problems[0].verdict.hint;
  }
}

TEST(WindowChecks, TextThatGbkCannotHoldIsNamed) {
  qptest::TempFolder dir;
  const configtool::WindowFindings findings =
      configtool::checkWindowValues(goodValues(), {{"公告", false}, {"网吧名字", true}}, dir.path());
  ASSERT_EQ(findings.problems.size(), 1u);
  EXPECT_EQ(findings.problems[0].key, "公告");
  EXPECT_EQ(findings.problems[0].verdict.detail, "公告 里有 GBK 表示不了的字符，显示为“?”");
}

TEST(WindowChecks, TheMailboxIsCompleteOnceItsDomainHasADot) {
  EXPECT_TRUE(configtool::senderLooksComplete("boss@company.cn"));
  EXPECT_FALSE(configtool::senderLooksComplete("boss@company"));
  EXPECT_FALSE(configtool::senderLooksComplete("boss@company."));
  EXPECT_FALSE(configtool::senderLooksComplete("boss"));
}

TEST(SaveSettings, AMissingGuestIniStartsFromTheSampleWithItsComments) {
  qptest::TempFolder dir;
  configtool::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "发件邮箱", "boss@qq.com"}, {"config", "SMTP邮件服务器", "smtp.qq.com"}};
  ASSERT_EQ(configtool::saveSettings(request), "");
  const rt::Bytes saved = rt::readFile(dir.file("Guest.ini"));
  rt::Bytes expected = rt::iniWithValues(configtool::guestIniSample(), request.values);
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
  const rt::Bytes old = pwdtool::encryptPasswordFile(rt::toBytes("old-code"));
  ASSERT_TRUE(rt::writeFile(db, old));
  ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), rt::toBytes("[config]\r\n发件邮箱=a@qq.com\r\n")));

  configtool::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "发件邮箱", "b@qq.com"}};
  ASSERT_EQ(configtool::saveSettings(request), "");
  EXPECT_EQ(rt::readFile(db), old);  // no password typed: the file is not written

  request.values.clear();
  request.sealedPassword = pwdtool::encryptPasswordFile(rt::toBytes("abcdefghijklmnop"));
  ASSERT_EQ(configtool::saveSettings(request), "");
  EXPECT_EQ(rt::readFile(db), request.sealedPassword);
  EXPECT_EQ(rt::textOfBytes(pwdtool::decryptPasswordFile(rt::readFile(db))), "abcdefghijklmnop");
  EXPECT_FALSE(rt::fileExists(inc + rt::pathSeparator() + pwdtool::kPasswordFileTemporaryName));
  EXPECT_FALSE(rt::fileExists(dir.file("Guest.ini") + rt::kIniTemporarySuffix));
}

TEST(SaveSettings, AFolderThatIsNotThereIsNamedAndNothingIsWritten) {
  qptest::TempFolder dir;
  const std::string folder = dir.file("gone");
  configtool::SaveRequest request;
  request.programFolder = folder;
  request.values = {{"config", "发件邮箱", "b@qq.com"}};
  request.sealedPassword = pwdtool::encryptPasswordFile(rt::toBytes("code"));
  const std::string message = configtool::saveSettings(request);
  EXPECT_NE(message.find("无法保存：文件夹 " + folder + " 不能写入"), std::string::npos) << message;
  EXPECT_NE(message.find("以管理员身份运行"), std::string::npos);
  EXPECT_FALSE(rt::folderExists(folder));
}

}  // namespace
