// The settings window judges a value with the words and hints of the settings
// check (msgboard.exe /check): for the same value both say the same.
#include <gtest/gtest.h>

#include <map>

#include "runtime/files.h"
#include "settings/settings_check.h"
#include "settings/value_rules.h"
#include "tests/support/test_support.h"

namespace {

TEST(SameWords, TheWindowAndTheCheckSayTheSameOfAValue) {
  using Rule = settings::ValueVerdict (*)(const std::string&);
  const struct {
    const char* key;    // Guest.ini key, also the check's step title
    const char* value;
    Rule rule;
  } cases[] = {
      {"发件邮箱", "", settings::senderVerdict},
      {"发件邮箱", "guest.test.example", settings::senderVerdict},
      {"发件邮箱", "guest@test.example", settings::senderVerdict},
      {"SMTP邮件服务器", "", settings::serverVerdict},
      {"SMTP邮件服务器", "smtp.qq.com", settings::serverVerdict},
      {"发件邮箱端口", "", settings::portVerdict},
      {"发件邮箱端口", "465端口", settings::portVerdict},
      {"发件邮箱端口", "70000", settings::portVerdict},
      {"发件邮箱端口", "587", settings::portVerdict},
      {"收件邮箱", "", settings::recipientsVerdict},
      {"收件邮箱", "a@test.example；b@test.example", settings::recipientsVerdict},
      {"收件邮箱", "a@test.example|b@test.example", settings::recipientsVerdict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    qptest::TempFolder folder;
    std::map<std::string, std::string> values = {{"发件邮箱", "guest@test.example"}, {"SMTP邮件服务器", "smtp.qq.com"},
                                                 {"发件邮箱端口", "465"}, {"收件邮箱", "a@test.example"}};
    values[c.key] = c.value;
    std::string ini = "[config]\r\n";
    for (const auto& v : values) ini += v.first + "=" + v.second + "\r\n";
    ASSERT_TRUE(rt::writeFile(folder.file("Guest.ini"), rt::toBytes(ini)));
    settings::SettingsCheck check(folder.path(), false, "PC12", "2019-05-01 14:03:09");
    check.checkFiles();
    const settings::ValueVerdict verdict = c.rule(c.value);
    bool found = false;
    for (const settings::CheckStep& step : check.steps()) {
      if (step.title != c.key) continue;
      found = true;
      EXPECT_EQ(step.state == settings::CheckStep::State::Passed, verdict.good);
      EXPECT_EQ(step.detail, verdict.detail);
      EXPECT_EQ(step.hint, verdict.hint);
    }
    EXPECT_TRUE(found);
  }
}

TEST(SameWords, TheCaFileRuleSaysWhatTheCheckSays) {
  qptest::TempFolder folder;
  ASSERT_TRUE(rt::writeFile(folder.file("empty.pem"), rt::toBytes("nothing\n")));
  for (const char* value : {"", "missing-ca.pem", "empty.pem"}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(rt::writeFile(folder.file("Guest.ini"), rt::toBytes(std::string("[config]\r\ncaFile=") + value + "\r\n")));
    settings::SettingsCheck check(folder.path(), false, "PC12", "2019-05-01 14:03:09");
    check.checkFiles();
    const settings::ValueVerdict verdict =
        settings::trustFileVerdict(value, *value ? folder.file(value) : std::string());
    for (const settings::CheckStep& step : check.steps()) {
      if (step.title != "caFile") continue;
      EXPECT_EQ(step.state != settings::CheckStep::State::Failed, verdict.good);
      EXPECT_EQ(step.detail, verdict.detail);
      EXPECT_EQ(step.hint, verdict.hint);
    }
  }
}

}  // namespace
