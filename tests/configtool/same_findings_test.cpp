// The settings window and the settings check judge the same folder alike:
// every step the check fails is a problem the window names, with the same
// words and hint, and no other, but where the window's nature differs (a
// missing Guest.ini, which saving makes from the sample; a password not yet
// saved, which the window asks for in its own words rather than naming the
// file it cannot find).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "configtool/window_checks.h"
#include "runtime/files.h"
#include "settings/guest_config.h"
#include "common/password_file.h"
#include "settings/settings_check.h"
#include "settings/setting_values.h"
#include "settings/value_rules.h"
#include "tests/support/test_support.h"

namespace {

const rt::Text kSep = rt::pathSeparator();
const char* const kPem = "-----BEGIN CERTIFICATE-----\r\nAAAA\r\n-----END CERTIFICATE-----\r\n";

using Said = std::set<std::tuple<std::string, std::string, std::string>>;  // title, detail, hint

Said checkSays(const rt::Text& folder) {
  settings::SettingsCheck check(folder, false, "PC12", "2019-05-01 14:03:09");
  check.checkFiles();
  Said said;
  for (const settings::CheckStep& s : check.steps())
    if (s.state == settings::CheckStep::State::Failed) said.insert({s.title, s.detail, s.hint});
  return said;
}

Said windowSays(const rt::Text& folder) {
  const configtool::WindowFindings findings = configtool::checkWindowValues(
      settings::readSettingValues(settings::guestIniPath(folder)), settings::readFolderState(folder), false);
  Said said;
  for (const configtool::FieldFinding& f : findings.problems) said.insert({f.finding.title, f.finding.detail, f.finding.hint});
  return said;
}

// What the check says with the window's own words for a password not yet saved.
Said inTheWindowsWords(const Said& check) {
  Said said;
  for (const auto& s : check) {
    if (std::get<0>(s) == settings::kPasswordFileTitle && std::get<1>(s).rfind("找不到 ", 0) == 0)
      said.insert({std::get<0>(s), "还没有保存授权码",
                   "在 授权码/密码 一栏填入发信邮箱的授权码（多数邮箱要在网页设置里开启 SMTP 后生成，不是登录密码），"
                   "再点“保存”。"});
    else
      said.insert(s);
  }
  return said;
}

TEST(SameFindings, TheWindowNamesWhatTheCheckFailsInTheSameWords) {
  const std::string good =
      "[config]\r\n发件邮箱=service@example.cn\r\nSMTP邮件服务器=smtp.example.cn\r\n发件邮箱端口=465\r\n"
      "收件邮箱=boss@example.cn\r\n留言间隔=60\r\n公告=欢迎\r\n";
  const struct {
    const char* name;
    std::string ini;          // bytes of Guest.ini; empty: none
    int password;             // 0 none, 1 this build's key, 2 damaged
    bool bundle;              // inc\cacert.pem
    size_t failed;            // how many steps the check fails
  } cases[] = {
      {"a good folder", good, 1, true, 0},
      {"every value wrong",
       "[config]\r\n发件邮箱=service\r\n发件邮箱端口=465s\r\n收件邮箱=a@x.cn;b@y.cn\r\n留言间隔=2147483644\r\n"
       "caFile=inc\\none.pem\r\n[网吧Q群]\r\ntitle=群\r\nurl=C:\\tools\\join.exe\r\n",
       1, true, 7},
      {"an interval of words", good + "留言间隔=一分钟\r\n", 1, true, 0},  // the first key line counts: 60
      {"an interval of words alone", "[config]\r\n发件邮箱=service@example.cn\r\n留言间隔=一分钟\r\n", 1, true, 4},
      // Every character shows and is mailed: an emoji is nothing to correct.
      {"an emoji in the announcement (UTF-8)",
       "\xEF\xBB\xBF[config]\r\n\xE5\x85\xAC\xE5\x91\x8A=\xF0\x9F\x98\x80\r\n", 1, true, 4},
      {"no password, no root bundle", good, 0, false, 2},
      {"a damaged password file", good, 2, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qptest::TempFolder dir;
    const rt::Text inc = dir.path() + kSep + "inc";
    ASSERT_TRUE(rt::createFolder(inc));
    if (!c.ini.empty()) {
      ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), rt::Bytes(c.ini.begin(), c.ini.end())));
    }
    if (c.password == 1) {
      ASSERT_TRUE(rt::writeFile(inc + kSep + "config.db", common::encryptPasswordFile(rt::toBytes("abcdef"))));
    }
    if (c.password == 2) {
      ASSERT_TRUE(rt::writeFile(inc + kSep + "config.db", rt::toBytes("\x01\x02\x03")));
    }
    if (c.bundle) {
      ASSERT_TRUE(rt::writeFile(inc + kSep + "cacert.pem", rt::toBytes(kPem)));
    }
    const Said check = checkSays(dir.path());
    EXPECT_EQ(check.size(), c.failed);
    EXPECT_EQ(windowSays(dir.path()), inTheWindowsWords(check));
  }
}

// The one difference of nature: without Guest.ini the check fails its first
// step; the window says nothing of it (its status line says saving makes it),
// and names the rest alike.
TEST(SameFindings, AMissingGuestIniIsTheWindowsOnlyDifference) {
  qptest::TempFolder dir;
  ASSERT_TRUE(rt::createFolder(dir.path() + kSep + "inc"));
  const Said check = checkSays(dir.path());
  Said rest;
  bool ini = false;
  for (const auto& said : check) {
    if (std::get<0>(said) == settings::kIniTitle) ini = true;
    else rest.insert(said);
  }
  EXPECT_TRUE(ini);
  EXPECT_FALSE(rest.empty());
  EXPECT_EQ(windowSays(dir.path()), inTheWindowsWords(rest));
}

}  // namespace
