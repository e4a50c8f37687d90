// The settings check's file steps against program folders in temp folders,
// and its report text. (The server steps run against real servers in the
// end-to-end tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/product_info.h"
#include "runtime/files.h"
#include "runtime/text_encoding.h"
#include "settings/check_report.h"
#include "common/password_file.h"
#include "settings/settings_check.h"
#include "tests/support/test_support.h"

namespace {

using State = settings::CheckStep::State;
const rt::Text kSep = rt::pathSeparator();
const char* const kPem = "-----BEGIN CERTIFICATE-----\r\nAAAA\r\n-----END CERTIFICATE-----\r\n";

// Guest.ini's [config] keys of a working set-up; a test replaces or drops some.
std::vector<std::pair<rt::Text, rt::Text>> goodKeys() {
  return {{"程序标题", "星光网吧 留言板"}, {"网吧名字", "星光网吧"},
          {"发件邮箱", "service@example.cn"}, {"SMTP邮件服务器", "smtp.example.cn"},
          {"发件邮箱端口", "465"}, {"收件邮箱", "boss@example.cn|desk@example.cn"},
          {"ssl", "1"}, {"caFile", ""},
          {"留言间隔", "60"}};
}

class Folder {
 public:
  Folder() { EXPECT_TRUE(rt::createFolder(inc())); }
  rt::Text path() const { return dir_.path(); }
  rt::Text inc() const { return dir_.path() + kSep + "inc"; }
  void ini(const std::vector<std::pair<rt::Text, rt::Text>>& keys) {
    rt::Text text = "[config]\r\n";
    for (const auto& k : keys) text += k.first + "=" + k.second + "\r\n";
    // As Notepad saves it on a Chinese Windows: ANSI (GBK).
    ASSERT_TRUE(rt::writeFile(dir_.file("Guest.ini"), rt::toBytes(qptest::gbk(text))));
  }
  void password(const rt::Text& password, const rt::Text& keyText = common::passwordKeyText()) {
    ASSERT_TRUE(rt::writeFile(inc() + kSep + "config.db",
                              common::encryptPasswordFile(rt::toBytes(password), keyText)));
  }
  void file(const rt::Text& name, const rt::Text& text) {
    ASSERT_TRUE(rt::writeFile(dir_.path() + kSep + name, rt::toBytes(text)));
  }
  // A folder as the package lays it out, with a saved password.
  static void good(Folder& f) {
    f.ini(goodKeys());
    f.password("abcdefghijklmnop");
    f.file("inc" + kSep + "cacert.pem", rt::Text(kPem) + kPem);
  }

 private:
  qptest::TempFolder dir_;
};

std::map<rt::Text, settings::CheckStep> stepsOf(const Folder& folder) {
  settings::SettingsCheck check(folder.path(), false, "PC12", "2019-05-01 14:03:09");
  check.checkFiles();
  std::map<rt::Text, settings::CheckStep> steps;
  for (const settings::CheckStep& s : check.steps()) steps[s.title] = s;
  return steps;
}

std::vector<rt::Text> failedTitles(const std::map<rt::Text, settings::CheckStep>& steps) {
  std::vector<rt::Text> titles;
  for (const auto& s : steps)
    if (s.second.state == State::Failed || s.second.state == State::Skipped) titles.push_back(s.first);
  return titles;
}

std::vector<std::pair<rt::Text, rt::Text>> with(const rt::Text& key, const rt::Text& value) {
  auto keys = goodKeys();
  for (auto& k : keys)
    if (k.first == key) k.second = value;
  return keys;
}

std::vector<std::pair<rt::Text, rt::Text>> without(const rt::Text& key) {
  auto keys = goodKeys();
  for (auto it = keys.begin(); it != keys.end(); ++it)
    if (it->first == key) {
      keys.erase(it);
      break;
    }
  return keys;
}

}  // namespace

TEST(SettingsCheck, AGoodFolderPassesEveryFileStep) {
  Folder f;
  Folder::good(f);
  const auto steps = stepsOf(f);
  EXPECT_EQ(failedTitles(steps), std::vector<rt::Text>{});
  EXPECT_EQ(steps.at("Guest.ini").detail, "找到 " + f.path() + kSep + "Guest.ini\r\n编码：ANSI（GBK）");
  EXPECT_EQ(steps.at("收件邮箱").detail, "boss@example.cn\r\ndesk@example.cn");
  EXPECT_EQ(steps.at("密码文件 inc\\config.db").detail, "用本程序的密钥读出了密码：已保存，16 位");
  EXPECT_EQ(steps.at("根证书 inc\\cacert.pem").detail, "找到，2 个根证书");
  EXPECT_EQ(steps.at("caFile").state, State::Note);
  EXPECT_EQ(steps.at(settings::tlsLibrariesStep()).state, State::Passed);
  EXPECT_EQ(steps.at(settings::tlsLibrariesStep()).detail, "可以载入，本程序要用的函数都有");
  const rt::Text values = steps.at("Guest.ini 的设置").detail;
  for (const char* line : {"[config]\r\n程序标题=星光网吧 留言板\r\n", "\r\n发件邮箱端口=465\r\n",
                           "\r\n收件邮箱=boss@example.cn|desk@example.cn\r\n", "\r\nisSendimg：（没有这一项，按 0）\r\n",
                           "\r\nlastTime：（没有这一项）\r\n", "\r\n[网吧Q群]\r\ntitle：（没有这一项）\r\n",
                           "\r\n密码（inc\\config.db）：已保存，16 位"})
    EXPECT_NE(values.find(line), rt::Text::npos) << line << "\n" << values;
  EXPECT_EQ(values.find("abcdefghijklmnop"), rt::Text::npos);
}

TEST(SettingsCheck, EachSettingThatWillNotWorkFailsWithItsHint) {
  struct Case {
    const char* name;
    std::vector<std::pair<rt::Text, rt::Text>> keys;  // empty: no Guest.ini
    std::vector<rt::Text> failed;
    const char* step;
    const char* detail;  // part of the step's detail
    const char* hint;    // part of its hint
  };
  const std::vector<Case> cases = {
      {"no Guest.ini", {}, {"Guest.ini", "SMTP邮件服务器", "发件邮箱", "发件邮箱端口", "收件邮箱"}, "Guest.ini",
       "找不到 ", "Guest.ini.sample 复制一份，改名为 Guest.ini"},
      {"no sender key", without("发件邮箱"), {"发件邮箱"}, "发件邮箱", "没有填写", "填写 发件邮箱"},
      {"a sender that is no address", with("发件邮箱", "service"), {"发件邮箱"}, "发件邮箱",
       "“service”不是一个邮箱地址", "完整的邮箱地址"},
      {"empty server", with("SMTP邮件服务器", ""), {"SMTP邮件服务器"}, "SMTP邮件服务器", "没有填写", "smtp.qq.com"},
      {"empty recipients", with("收件邮箱", ""), {"收件邮箱"}, "收件邮箱", "没有填写", "用竖线 | 分隔"},
      {"recipients joined by ;", with("收件邮箱", "boss@example.cn;desk@example.cn"), {"收件邮箱"}, "收件邮箱",
       "“boss@example.cndesk@example.cn”不是一个邮箱地址", "只能用竖线 | 分隔"},
      {"one bad recipient of two", with("收件邮箱", "boss@example.cn|desk at example.cn"), {"收件邮箱"}, "收件邮箱",
       "“desk at example.cn”不是一个邮箱地址", "完整的邮箱地址"},
      {"no port", without("发件邮箱端口"), {"发件邮箱端口"}, "发件邮箱端口", "没有填写", "只能写一个数字"},
      {"a port of words", with("发件邮箱端口", "四六五"), {"发件邮箱端口"}, "发件邮箱端口",
       "“四六五”不是一个可用的端口号（程序会当作 0）", "一般是 465"},
      {"a port with a letter", with("发件邮箱端口", "465s"), {"发件邮箱端口"}, "发件邮箱端口",
       "“465s”不是一个可用的端口号（程序会当作 465）", "只能写一个数字"},
      {"a port too large", with("发件邮箱端口", "65536"), {"发件邮箱端口"}, "发件邮箱端口", "“65536”", "1 到 65535"},
      {"port 0", with("发件邮箱端口", "0"), {"发件邮箱端口"}, "发件邮箱端口", "“0”", "1 到 65535"},
      {"caFile not found", with("caFile", "inc\\my-ca.pem"), {"caFile"}, "caFile", "my-ca.pem",
       "caFile 指定的证书文件不存在"},
      {"caFile that is no certificate", with("caFile", "Guest.ini"), {"caFile"}, "caFile", "里没有 PEM 格式的证书",
       "不是 PEM 格式的证书"},
      {"an interval of 68 years", with("留言间隔", "2147483644"), {"留言间隔"}, "留言间隔",
       "留言间隔=2147483644 秒，约 24855.1 天", "超过一天（86400 秒）"},
      {"an interval past the largest number", with("留言间隔", "99999999999"), {"留言间隔"}, "留言间隔",
       "留言间隔=2147483647 秒，约 24855.1 天", "多半是多打了数字"},
      {"an interval of a day and a second", with("留言间隔", "86401"), {"留言间隔"}, "留言间隔",
       "留言间隔=86401 秒，约 1.0 天", "一般写 60 到 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    Folder::good(f);
    if (c.keys.empty()) ASSERT_TRUE(rt::deleteFile(f.path() + kSep + "Guest.ini"));
    else f.ini(c.keys);
    const auto steps = stepsOf(f);
    std::vector<rt::Text> expected = c.failed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(failedTitles(steps), expected);
    const settings::CheckStep& step = steps.at(c.step);
    EXPECT_EQ(step.state, State::Failed);
    EXPECT_NE(step.detail.find(c.detail), rt::Text::npos) << step.detail;
    EXPECT_NE(step.hint.find(c.hint), rt::Text::npos) << step.hint;
  }
}

// An interval up to a day is no fault: a note says what it means.
TEST(SettingsCheck, AnIntervalUpToADayIsANoteWithItsMeaning) {
  const struct {
    const char* value;  // nullptr: no such key
    const char* detail;
  } cases[] = {
      {"86400", "留言间隔=86400 秒（24 小时）：这台电脑两次留言至少相隔这么久"},
      {"5400", "留言间隔=5400 秒（约 2 小时）：这台电脑两次留言至少相隔这么久"},
      {"600", "留言间隔=600 秒（10 分钟）：这台电脑两次留言至少相隔这么久"},
      {"90", "留言间隔=90 秒（约 2 分钟）：这台电脑两次留言至少相隔这么久"},
      {"45", "留言间隔=45 秒（45 秒）：这台电脑两次留言至少相隔这么久"},
      {"0", "不限制：客人可以接连留言"},
      {"-5", "不限制：客人可以接连留言"},
      {nullptr, "不限制：客人可以接连留言"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "none");
    Folder f;
    Folder::good(f);
    f.ini(c.value ? with("留言间隔", c.value) : without("留言间隔"));
    const auto steps = stepsOf(f);
    EXPECT_EQ(failedTitles(steps), std::vector<rt::Text>{});
    EXPECT_EQ(steps.at("留言间隔").state, State::Note);
    EXPECT_EQ(steps.at("留言间隔").detail, c.detail);
  }
}

TEST(SettingsCheck, ThePasswordFileAndTheRootBundle) {
  struct Case {
    const char* name;
    int password;  // 0 none, 1 this build's key, 2 another key, 3 damaged
    bool bundle;
    rt::Text step;
    const char* detail;
    const char* hint;
  };
  const Case cases[] = {
      {"no config.db", 0, true, "密码文件 inc\\config.db", "找不到 ", "运行 pwdseal.exe"},
      {"another key", 2, true, "密码文件 inc\\config.db", "读不出密码", "不能用本程序的密钥读出"},
      {"damaged", 3, true, "密码文件 inc\\config.db", "有这个文件（5 字节）", "重新保存密码"},
      {"no root bundle", 1, false, "根证书 inc\\cacert.pem", "找不到 ", "从程序包里把它复制回 inc 文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    f.ini(goodKeys());
    if (c.password == 1) f.password("secret");
    if (c.password == 2) f.password("secret", "another distributor's key");
    if (c.password == 3) f.file("inc" + kSep + "config.db", "\x01\x02\x03\x04\x05");
    if (c.bundle) f.file("inc" + kSep + "cacert.pem", kPem);
    const auto steps = stepsOf(f);
    EXPECT_EQ(failedTitles(steps), std::vector<rt::Text>{c.step});
    EXPECT_NE(steps.at(c.step).detail.find(c.detail), rt::Text::npos) << steps.at(c.step).detail;
    EXPECT_NE(steps.at(c.step).hint.find(c.hint), rt::Text::npos) << steps.at(c.step).hint;
    const rt::Text values = steps.at("Guest.ini 的设置").detail;
    EXPECT_NE(values.find(c.password == 1 ? "密码（inc\\config.db）：已保存，6 位" : "密码（inc\\config.db）：未保存"),
              rt::Text::npos);
  }
}

// The operator sees the password's length; the log copy of the report leaves it out.
TEST(SettingsCheck, ThePasswordsLengthIsShownButNeverLogged) {
  Folder f;
  Folder::good(f);
  settings::SettingsCheck check(f.path(), false, "PC12", "2019-05-01 14:03:09");
  check.checkFiles();
  const settings::CheckHeading heading{"msgboard.exe /check", "2019-05-01 14:03:09", "PC12", f.path()};
  const rt::Text shown = settings::checkReportText(heading, check.steps(), true);
  const rt::Text logged = settings::checkReportText(heading, check.stepsForLog(), true);
  EXPECT_NE(shown.find("密码（inc\\config.db）：已保存，16 位"), rt::Text::npos) << shown;
  EXPECT_NE(shown.find("用本程序的密钥读出了密码：已保存，16 位"), rt::Text::npos) << shown;
  EXPECT_EQ(logged.find("16 位"), rt::Text::npos) << logged;
  EXPECT_EQ(logged.find(" 位\r\n"), rt::Text::npos) << logged;
  EXPECT_NE(logged.find("密码（inc\\config.db）：已保存\r\n"), rt::Text::npos) << logged;
  EXPECT_NE(logged.find("用本程序的密钥读出了密码：已保存\r\n"), rt::Text::npos) << logged;
  // Everything else is the same report.
  EXPECT_EQ(rt::replaceText(shown, "，16 位", "", 1, -1, true), logged);
}

TEST(SettingsCheck, NamesTheEncodingGuestIniWasSavedIn) {
  const std::string utf8 = "[config]\r\n发件邮箱=service@example.cn\r\n";
  const std::u16string wide = rt::utf16FromUtf8(utf8);
  const std::string text = qptest::gbk(utf8);
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t u : wide) {
    le += static_cast<char>(u & 0xFF);
    le += static_cast<char>(u >> 8);
    be += static_cast<char>(u >> 8);
    be += static_cast<char>(u & 0xFF);
  }
  const std::pair<std::string, const char*> cases[] = {
      {text, "ANSI（GBK）"},
      {utf8, "UTF-8"},
      {"\xEF\xBB\xBF" + utf8, "UTF-8（带 BOM）"},
      {le, "Unicode（UTF-16 LE）"},
      {be, "Unicode big endian（UTF-16 BE）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    Folder f;
    f.file("Guest.ini", c.first);
    const auto steps = stepsOf(f);
    EXPECT_NE(steps.at("Guest.ini").detail.find(rt::Text("编码：") + c.second), rt::Text::npos)
        << steps.at("Guest.ini").detail;
    // Read as the guest window reads it, whatever the encoding.
    EXPECT_EQ(steps.at("发件邮箱").state, State::Passed);
    EXPECT_EQ(steps.at("发件邮箱").detail, "service@example.cn");
  }
}

TEST(SettingsCheck, NoServerToTryIsAStepNotRun) {
  Folder f;
  Folder::good(f);
  f.ini(with("SMTP邮件服务器", ""));
  settings::SettingsCheck check(f.path(), true, "PC12", "2019-05-01 14:03:09");
  check.checkFiles();
  check.checkServer();
  ASSERT_FALSE(check.steps().empty());
  EXPECT_EQ(check.steps().back().title, "连接邮件服务器");
  EXPECT_EQ(check.steps().back().state, State::Skipped);
  EXPECT_FALSE(check.passed());
  EXPECT_EQ(settings::testMessageSubject("PC12", "2019-05-01 14:03:09"), "Quillpost 设置检查 PC12 2019-05-01 14:03:09");
}

namespace {

// A session's report up to the TLS handshake with smtp.example.cn:465.
mail::SessionReport connectedOverTls() {
  mail::SessionReport r;
  r.server = "smtp.example.cn";
  r.port = 465;
  r.addresses = {"192.0.2.25"};
  r.lookupMilliseconds = 3;
  r.peerAddress = "192.0.2.25";
  r.tcpMilliseconds = 20;
  r.mode = mail::TransportMode::ImplicitTls;
  r.tlsVersion = "TLSv1.3";
  return r;
}

}  // namespace

// A login whose reply did not come in time: when the session's bound cut the
// wait short after a trust decision that took longer, the check names the
// TLS step, where the certificate is checked, and not the login.
TEST(SettingsCheck, TheStepThatTookTheTimeIsNamed) {
  mail::SessionReport r = connectedOverTls();
  r.trustedBy = mail::TrustSource::WindowsChainEngine;
  r.trustMilliseconds = 9800;
  r.steps = {{"", "", "220", "220 smtp.example.cn ESMTP", 4},
             {"EHLO", "PC12", "250", "250-smtp.example.cn", 3},
             {"AUTH", "", "", "", 410}};
  r.error = mail::MailError{mail::FailureKind::TimeOut, "Auth login：没有按时回复", ""};
  settings::GuestConfig settings;
  settings.smtpServer = "smtp.example.cn";
  settings.smtpPort = 465;
  struct Case {
    bool trustTookTheTime;
    const char* failed;
    const char* hint;  // part of the failed step's hint
  };
  const Case cases[] = {
      {true, "TLS 加密", "检查服务器证书用了 9800 ms"},
      {false, "登录", "登录时服务器没有回应"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed);
    r.trustTookTheTime = c.trustTookTheTime;
    std::vector<rt::Text> failed;
    for (const settings::CheckStep& step : settings::connectionSteps(r, false, settings)) {
      if (step.state != State::Failed) continue;
      failed.push_back(step.title);
      EXPECT_NE(step.hint.find(c.hint), rt::Text::npos) << step.hint;
    }
    EXPECT_EQ(failed, std::vector<rt::Text>{c.failed});
  }
  // Connected: the TLS step tells how long the trust decision took.
  const std::vector<settings::CheckStep> passed = settings::connectionSteps(r, true, settings);
  EXPECT_EQ(passed.at(2).title, "TLS 加密");
  EXPECT_NE(passed.at(2).detail.find("证书信任判定用时：9800 ms"), rt::Text::npos) << passed.at(2).detail;
}

// The check's report shows a server's words as the log does: its line
// breaks cannot start a step or a result of their own.
TEST(SettingsCheck, AServersLineBreaksStayWrittenOutInTheReport) {
  mail::SessionReport r = connectedOverTls();
  r.trustedBy = mail::TrustSource::SystemRoots;
  r.steps = {{"", "", "554", "554 go away\r[通过] 登录", 4}};
  r.error = mail::MailError{mail::FailureKind::Greeting, "问候：554 go away\r[通过] 登录",
                            "554-go away\r\n[通过] 登录\r\n554 bye\r\n"};
  settings::GuestConfig settings;
  settings.smtpServer = "smtp.example.cn";
  settings.smtpPort = 465;
  rt::Text details;
  for (const settings::CheckStep& step : settings::connectionSteps(r, false, settings))
    if (step.state == State::Failed) details += step.detail;
  EXPECT_NE(details.find("问候：554 go away\\r[通过] 登录"), rt::Text::npos) << details;
  EXPECT_NE(details.find("服务器原话：554-go away\\r\\n[通过] 登录\r\n  554 bye"), rt::Text::npos) << details;
  EXPECT_EQ(details.find("\r[通过]"), rt::Text::npos) << details;
  EXPECT_EQ(details.find("\n[通过]"), rt::Text::npos) << details;
}

TEST(CheckReport, MarksEveryStepAndEndsWithTheResult) {
  const settings::CheckHeading heading{"msgboard.exe /check send", "2019-05-01 14:03:09", "PC12", "D:\\网吧留言"};
  std::vector<settings::CheckStep> steps = {
      {State::Passed, "Guest.ini", "找到 D:\\网吧留言\\Guest.ini\r\n编码：UTF-8", ""},
      {State::Note, "ssl", "ssl=1", ""},
  };
  const rt::Text head = rt::Text(common::productName()) + " " + common::productVersion() +
                        " 设置检查（msgboard.exe /check send）\r\n时间：2019-05-01 14:03:09    电脑：PC12\r\n"
                        "程序文件夹：D:\\网吧留言\r\n";
  const rt::Text body = "[通过] Guest.ini\r\n      找到 D:\\网吧留言\\Guest.ini\r\n      编码：UTF-8\r\n"
                        "[说明] ssl\r\n      ssl=1\r\n";
  EXPECT_EQ(settings::checkReportText(heading, steps, false), head + "\r\n" + body + "\r\n正在检查……\r\n");
  const rt::Text passed = "结果：全部 1 项通过。退出代码 0。\r\n";
  EXPECT_EQ(settings::checkReportText(heading, steps, true), head + passed + "\r\n" + body + "\r\n" + passed);
  steps.push_back({State::Failed, "登录", "password: 535 5.7.8 bad\r\n服务器原话：535 5.7.8 bad",
                   "登录被拒绝：多数邮箱要求在网页设置里开启 SMTP 并使用授权码代替登录密码"});
  steps.push_back({State::Skipped, "测试邮件", "没有发送", ""});
  steps.push_back({State::Failed, "收件邮箱", "没有填写", "填写 收件邮箱"});
  const rt::Text failed = "结果：有 2 项未通过，1 项未进行（共 4 项）。退出代码 1。\r\n";
  EXPECT_EQ(settings::checkReportText(heading, steps, true),
            head + failed + "未通过：登录；收件邮箱\r\n\r\n" + body +
                "[未通过] 登录\r\n      password: 535 5.7.8 bad\r\n      服务器原话：535 5.7.8 bad\r\n"
                "      提示：登录被拒绝：多数邮箱要求在网页设置里开启 SMTP 并使用授权码代替登录密码\r\n"
                "[未进行] 测试邮件\r\n      没有发送\r\n"
                "[未通过] 收件邮箱\r\n      没有填写\r\n      提示：填写 收件邮箱\r\n\r\n" + failed);
}
