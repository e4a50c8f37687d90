// The window's values against the file's: what the window shows of the
// switches, what counts as changed, the file's values with the window's in
// their place, and the values judged by the check's rules as typed.
#include <gtest/gtest.h>

#include "configtool/setting_fields.h"
#include "configtool/window_checks.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "settings/setting_values.h"
#include "settings/value_rules.h"
#include "tests/support/test_support.h"

namespace {

TEST(SettingValues, TheSwitchesAreShownAsTheProgramsTakeThem) {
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
    const settings::SettingValues v = settings::readSettingValues(ini);
    EXPECT_TRUE(v.fileFound);
    EXPECT_EQ(configtool::shownValue(v, "ssl"), c.ssl);
    EXPECT_EQ(configtool::shownValue(v, "isSendimg"), c.screenshot);
  }
  EXPECT_FALSE(settings::readSettingValues(dir.file("missing.ini")).fileFound);
}

// The window's values as they stand, starting from what it showed.
std::map<std::string, std::string> shown(const settings::SettingValues& loaded) {
  std::map<std::string, std::string> now;
  for (const configtool::SettingField& f : configtool::settingFields()) now[f.key] = configtool::shownValue(loaded, f.key);
  return now;
}

TEST(SettingValues, OnlyTheValuesThatDifferAreWritten) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\nssl=2\r\n发件邮箱=a@qq.com\r\n公告=  欢迎  \r\n[网吧Q群]\r\ntitle=群\r\n")));
  const settings::SettingValues loaded = settings::readSettingValues(ini);
  std::map<std::string, std::string> now = shown(loaded);
  // As loaded: nothing, not even ssl=2 shown as "0".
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

TEST(SettingValues, TheWindowsValuesTakeThePlaceOfTheFilesAsTheCheckReadsThem) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\nssl=2\r\n发件邮箱=a@qq.com\r\nlastTime=2020-02-02 02:02:02\r\n")));
  const settings::SettingValues loaded = settings::readSettingValues(ini);
  std::map<std::string, std::string> now = shown(loaded);
  now["公告"] = "今晚有活动😊 안녕하세요";
  now["发件邮箱"] = "b@163.com";
  const settings::SettingValues v = configtool::withWindowValues(loaded, now);
  EXPECT_EQ(v["发件邮箱"], "b@163.com");
  EXPECT_EQ(v["公告"], "今晚有活动😊 안녕하세요");  // every character the box held, GBK or not
  EXPECT_TRUE(v.has("公告"));   // typed in the window: it counts as there
  EXPECT_EQ(v["ssl"], "2");      // untouched: the file's own text, which the check notes
  EXPECT_EQ(v["lastTime"], "2020-02-02 02:02:02");  // not the window's: the file's
  EXPECT_FALSE(v.has("网吧名字"));
}

TEST(SettingValues, LastTimeIsNoneOfTheWindowsKeys) {
  for (const configtool::SettingField& f : configtool::settingFields()) {
    EXPECT_STRNE(f.key, "lastTime");
    EXPECT_STRNE(f.purpose, "");
    EXPECT_NE(settings::findSettingKey(f.key), nullptr) << f.key;  // a key the programs read
  }
  EXPECT_EQ(configtool::settingFields().size(), settings::settingKeys().size() - 1);
}

// A folder as the package lays it out, as the window read it.
settings::FolderState goodFolder(const std::string& path) {
  settings::FolderState s;
  s.programFolder = path;
  s.passwordFileFound = true;
  s.passwordFileBytes = 16;
  s.passwordLength = 6;
  s.rootCertificates = 140;
  return s;
}

settings::SettingValues valuesOf(const std::map<std::string, std::string>& values, bool fileFound = true) {
  settings::SettingValues v;
  v.fileFound = fileFound;
  for (const settings::SettingKey& k : settings::settingKeys()) v.values[k.key] = k.defaultValue;
  for (const auto& value : values) {
    v.values[value.first] = value.second;
    v.present.insert(value.first);
  }
  return v;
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
      {"留言间隔", "6O", "“6O”不是一个数字（程序会当作 6 秒）", "只能写一个数字（秒）"},
      // A minus sign is a number, which the guest window takes as no limit (as /check says).
      {"留言间隔", "-5", "", ""},
      {"留言间隔", "", "", ""},
      // A day and more: the check's failure, now also as typed.
      {"留言间隔", "2147483644", "留言间隔=2147483644 秒，约 24855.1 天", "超过一天（86400 秒）"},
      {"caFile", "inc\\missing-ca.pem", "missing-ca.pem", "caFile 指定的证书文件不存在"},
      {"caFile", "empty.pem", "里没有 PEM 格式的证书", "不是 PEM 格式的证书"},
      {"url", "qm.qq.com/q/abc", "", ""},  // opened as http://qm.qq.com/q/abc
      {"url", "file://C:/Windows/notepad.exe", "“file://C:/Windows/notepad.exe”不是一个网址", "http:// 或 https:// 开头"},
      {"url", "\\\\server\\share", "不是一个网址：客人点链接时什么也不会打开", "别的内容（程序、文件、共享文件夹）一概不打开"},
      {"发件邮箱端口", "587", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    std::map<std::string, std::string> values = goodValues();
    values[c.key] = c.value;
    const configtool::WindowFindings findings =
        configtool::checkWindowValues(valuesOf(values), goodFolder(dir.path()), false);
    if (!*c.detail) {
      EXPECT_TRUE(findings.problems.empty()) << findings.problems[0].finding.detail;
      continue;
    }
    ASSERT_EQ(findings.problems.size(), 1u);
    EXPECT_EQ(findings.problems[0].key, c.key);
    EXPECT_EQ(findings.problems[0].label, configtool::settingField(c.key).label);
    EXPECT_NE(findings.problems[0].finding.detail.find(c.detail), std::string::npos) << findings.problems[0].finding.detail;
    EXPECT_NE(findings.problems[0].finding.hint.find(c.hint), std::string::npos) << findings.problems[0].finding.hint;
  }
}

TEST(WindowChecks, TextBeyondGbkIsNoFinding) {
  // The windows show and the mail carries every character: an emoji, Korean
  // or CJK Extension B in a shown text is nothing to correct.
  qptest::TempFolder dir;
  std::map<std::string, std::string> values = goodValues();
  values["公告"] = "欢迎😊 안녕하세요";
  values["网吧名字"] = "王䶮𠮷网吧";
  values["title"] = "👨‍👩‍👧 加群";
  const configtool::WindowFindings findings =
      configtool::checkWindowValues(valuesOf(values), goodFolder(dir.path()), false);
  EXPECT_TRUE(findings.problems.empty()) << findings.problems[0].finding.detail;
}

// The files beside the settings, as the check judges them; the window's own
// nature where it differs: a typed password is there, a missing Guest.ini is
// made by saving.
TEST(WindowChecks, TheFilesBesideTheSettingsAreJudgedAsTheCheckJudgesThem) {
  qptest::TempFolder dir;
  const struct {
    const char* name;
    void (*change)(settings::FolderState&, settings::SettingValues&);
    bool typed;
    const char* key;    // the finding's key ("" : a file of its own)
    const char* label;
    const char* detail;  // "" : no problem
    const char* hint;
  } cases[] = {
      {"no password saved", [](settings::FolderState& s, settings::SettingValues&) { s.passwordFileFound = false; },
       false, configtool::kPasswordKey, configtool::kPasswordKey, "还没有保存授权码", "在 授权码/密码 一栏填入"},
      {"no password saved, one typed", [](settings::FolderState& s, settings::SettingValues&) { s.passwordFileFound = false; },
       true, "", "", "", ""},
      {"a password file of another key",
       [](settings::FolderState& s, settings::SettingValues&) { s.passwordLength = 0; }, false, configtool::kPasswordKey,
       configtool::kPasswordKey, "有这个文件（16 字节），但读不出密码", "不能用本程序的密钥读出"},
      {"no root bundle", [](settings::FolderState& s, settings::SettingValues&) { s.rootCertificates = -1; }, false, "",
       "根证书 inc\\cacert.pem", "找不到 ", "从程序包里把它复制回 inc 文件夹"},
      {"no TLS libraries",
       [](settings::FolderState& s, settings::SettingValues&) { s.tlsLibraryProblem = "找不到 libssl-3.dll"; }, false, "",
       "", "找不到 libssl-3.dll", "复制回程序文件夹"},
      {"Guest.ini held by another program",
       [](settings::FolderState&, settings::SettingValues& v) { v.readError = "另一个程序正在使用此文件"; }, false, "",
       "Guest.ini", "另一个程序正在使用此文件（每一项都按默认值）", "被别的程序占用"},
      {"no Guest.ini yet: saving makes it",
       [](settings::FolderState&, settings::SettingValues& v) { v.fileFound = false; }, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::FolderState folder = goodFolder(dir.path());
    settings::SettingValues values = valuesOf(goodValues());
    c.change(folder, values);
    const configtool::WindowFindings findings = configtool::checkWindowValues(values, folder, c.typed);
    if (!*c.detail) {
      EXPECT_TRUE(findings.problems.empty()) << findings.problems[0].finding.detail;
      continue;
    }
    ASSERT_EQ(findings.problems.size(), 1u);
    EXPECT_EQ(findings.problems[0].key, c.key);
    if (*c.label) EXPECT_EQ(findings.problems[0].label, c.label);
    else EXPECT_EQ(findings.problems[0].label, settings::tlsLibrariesTitle());
    EXPECT_NE(findings.problems[0].finding.detail.find(c.detail), std::string::npos) << findings.problems[0].finding.detail;
    EXPECT_NE(findings.problems[0].finding.hint.find(c.hint), std::string::npos) << findings.problems[0].finding.hint;
  }
}

TEST(WindowChecks, TheMailboxIsCompleteOnceItsDomainHasADot) {
  EXPECT_TRUE(configtool::senderLooksComplete("boss@company.cn"));
  EXPECT_FALSE(configtool::senderLooksComplete("boss@company"));
  EXPECT_FALSE(configtool::senderLooksComplete("boss@company."));
  EXPECT_FALSE(configtool::senderLooksComplete("boss"));
}

}  // namespace
