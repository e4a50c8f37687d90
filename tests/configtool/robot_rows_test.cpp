// The robot rows of the settings window: what a row shows of a saved robot
// (never its key), when a row counts as changed, and what saving stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configtool/robot_rows.h"

namespace {

using notify::RobotSetting;

const char* const kDing = "https://oapi.dingtalk.com/robot/send?access_token=d1ngt0ken";
const char* const kWeCom = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=w3c0mkey";
const char* const kFeishu = "https://open.feishu.cn/open-apis/bot/v2/hook/f31shu-hook";
const std::string kFeishuInBlanks = std::string("  ") + kFeishu + " ";

std::vector<RobotSetting> savedRobots() { return {RobotSetting(kDing, "SECding"), RobotSetting(kWeCom, "")}; }

// The rows as the window fills them from the views.
std::vector<configtool::RobotRow> shownRows(const std::vector<configtool::RobotView>& views) {
  std::vector<configtool::RobotRow> rows;
  for (const configtool::RobotView& v : views)
    rows.emplace_back(v.shownAddress, v.secretSaved ? configtool::kSavedSecretText : "");
  return rows;
}

TEST(RobotRows, ASavedRobotIsShownByItsHostAndNeverByItsKey) {
  const std::vector<configtool::RobotView> views = configtool::robotViews(savedRobots());
  ASSERT_EQ(views.size(), 3u);  // always three rows
  EXPECT_EQ(views[0].shownAddress, "已保存：oapi.dingtalk.com");
  EXPECT_EQ(views[0].kindAndHost, "钉钉 oapi.dingtalk.com");
  EXPECT_TRUE(views[0].secretSaved);
  EXPECT_EQ(views[1].shownAddress, "已保存：qyapi.weixin.qq.com");
  EXPECT_FALSE(views[1].secretSaved);
  EXPECT_FALSE(views[2].saved);
  EXPECT_EQ(views[2].shownAddress, "");
  for (const configtool::RobotView& v : views)
    for (const char* key : {"d1ngt0ken", "w3c0mkey", "SECding", "access_token", "key="}) {
      EXPECT_EQ(v.shownAddress.find(key), std::string::npos) << v.shownAddress;
      EXPECT_EQ(v.kindAndHost.find(key), std::string::npos) << v.kindAndHost;
    }
  // A user name and password in the address are no part of the host.
  const auto withUser = configtool::robotViews({RobotSetting("https://bot:pa55@hooks.example.test/x", "")});
  EXPECT_EQ(withUser[0].shownAddress, "已保存：hooks.example.test");
}

TEST(RobotRows, RowsLeftAsShownKeepTheSavedRobotsAsTheyAre) {
  const std::vector<RobotSetting> saved = savedRobots();
  const auto views = configtool::robotViews(saved);
  const auto rows = shownRows(views);
  EXPECT_FALSE(configtool::anyRowChanged(views, rows));
  const std::vector<RobotSetting> stored = configtool::robotsToStore(views, rows, saved);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].address, kDing);
  EXPECT_EQ(stored[0].secret, "SECding");
  EXPECT_EQ(stored[1].address, kWeCom);
  EXPECT_EQ(stored[1].secret, "");
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(configtool::rowProblem(views[i], rows[i]), "") << i;
}

TEST(RobotRows, WhatAChangedRowStores) {
  const std::vector<RobotSetting> saved = savedRobots();
  const auto views = configtool::robotViews(saved);
  const struct {
    const char* name;
    int row;
    const char* address;  // nullptr: as shown
    const char* secret;   // nullptr: as shown
    std::vector<std::pair<std::string, std::string>> stored;
  } cases[] = {
      {"a new robot in the empty row, blanks around it dropped", 2, kFeishuInBlanks.c_str(), " SECnew ", {{kDing, "SECding"}, {kWeCom, ""}, {kFeishu, "SECnew"}}},
      {"a new secret for the saved address", 0, nullptr, "SECother", {{kDing, "SECother"}, {kWeCom, ""}}},
      {"the secret taken away", 0, nullptr, "", {{kDing, ""}, {kWeCom, ""}}},
      {"a new address keeps the saved secret while its box shows it", 0, kFeishu, nullptr,
       {{kFeishu, "SECding"}, {kWeCom, ""}}},
      {"an emptied address box removes the robot", 0, "", nullptr, {{kWeCom, ""}}},
      {"an emptied address box removes it with its secret", 0, "", "", {{kWeCom, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = shownRows(views);
    if (c.address) rows[c.row].address = c.address;
    if (c.secret) rows[c.row].secret = c.secret;
    EXPECT_TRUE(configtool::anyRowChanged(views, rows));
    EXPECT_EQ(configtool::rowProblem(views[c.row], rows[c.row]), "");
    const auto stored = configtool::robotsToStore(views, rows, saved);
    ASSERT_EQ(stored.size(), c.stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].address, c.stored[i].first) << i;
      EXPECT_EQ(stored[i].secret, c.stored[i].second) << i;
    }
  }
}

TEST(RobotRows, AChangedRowThatWillNotWorkIsNamedInNotifysWords) {
  const auto views = configtool::robotViews({});
  const struct {
    const char* address;
    const char* secret;
    const char* problem;  // a part of it
  } cases[] = {
      {"http://oapi.dingtalk.com/robot/send?access_token=x", "", "只接受 https://"},
      {"oapi.dingtalk.com/robot/send", "", "应以 https:// 开头"},
      {"https://oapi.dingtalk.com/robot/send?access_token=a b", "", "不能用的字符"},
      {"", "SECsecret", "只填了签名密钥，没有填 Webhook 地址"},
      {"", "", ""},  // an empty row is no problem
      {kDing, "SEC", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const configtool::RobotRow row(c.address, c.secret);
    const rt::Text problem = configtool::rowProblem(views[0], row);
    if (!*c.problem) EXPECT_EQ(problem, "");
    else EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
