// inc\notify.db: sealed like inc\config.db, one "address|secret" line per
// robot in UTF-8, at most three robots.
#include <gtest/gtest.h>

#include "notify/robot_file.h"
#include "runtime/files.h"
#include "common/password_file.h"
#include "tests/support/test_support.h"

namespace {

std::vector<notify::RobotSetting> threeRobots() {
  return {{"https://oapi.dingtalk.com/robot/send?access_token=abc", "SEC|with bar"},
          {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k-1", ""},
          {"https://open.feishu.cn/open-apis/bot/v2/hook/h1", "秘钥喆"}};
}

void expectSame(const std::vector<notify::RobotSetting>& a, const std::vector<notify::RobotSetting>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].address, b[i].address) << i;
    EXPECT_EQ(a[i].secret, b[i].secret) << i;
  }
}

std::string incFile(const qptest::TempFolder& folder, const std::string& name) {
  return folder.path() + rt::pathSeparator() + "inc" + rt::pathSeparator() + name;
}

TEST(RobotFile, LinesAreAddressBarSecretInUtf8) {
  EXPECT_EQ(notify::robotLines(threeRobots()),
            u8"https://oapi.dingtalk.com/robot/send?access_token=abc|SEC|with bar\r\n"
            u8"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k-1|\r\n"
            u8"https://open.feishu.cn/open-apis/bot/v2/hook/h1|秘钥喆\r\n");
  expectSame(notify::robotsOfLines(notify::robotLines(threeRobots())), threeRobots());
  // LF line ends, blank lines and an address without "|" are read too.
  expectSame(notify::robotsOfLines("\nhttps://a.example/x\n  \nhttps://b.example/y|s\n"),
             {{"https://a.example/x", ""}, {"https://b.example/y", "s"}});
}

TEST(RobotFile, SealedLikeThePasswordFile) {
  const rt::Bytes sealed = notify::sealRobots(threeRobots(), "harbour");
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.size() % 8, 0u);
  // The password file's own reader opens it, with the same key text.
  const rt::Bytes clear = common::decryptPasswordFile(sealed, "harbour");
  EXPECT_EQ(std::string(clear.begin(), clear.end()), notify::robotLines(threeRobots()));
  EXPECT_EQ(sealed, common::encryptPasswordFile(rt::toBytes(notify::robotLines(threeRobots())), "harbour"));

  std::vector<notify::RobotSetting> back;
  ASSERT_TRUE(notify::unsealRobots(sealed, "harbour", &back));
  expectSame(back, threeRobots());
  EXPECT_FALSE(notify::unsealRobots(sealed, "another key", &back));
  EXPECT_TRUE(back.empty());
  rt::Bytes damaged = sealed;
  damaged.pop_back();
  EXPECT_FALSE(notify::unsealRobots(damaged, "harbour", &back));
  EXPECT_FALSE(notify::unsealRobots(rt::Bytes(), "harbour", &back));
}

TEST(RobotFile, RoundTripThroughTheFile) {
  qptest::TempFolder folder;
  notify::RobotFile none = notify::readRobotFile(folder.path());
  EXPECT_FALSE(none.present);
  EXPECT_TRUE(none.readable);
  EXPECT_TRUE(none.robots.empty());
  EXPECT_TRUE(none.problem.empty());

  ASSERT_EQ(notify::writeRobotFile(folder.path(), threeRobots()), "");  // inc is made
  EXPECT_TRUE(rt::fileExists(incFile(folder, "notify.db")));
  EXPECT_FALSE(rt::fileExists(incFile(folder, "notify.db.tmp")));
  notify::RobotFile read = notify::readRobotFile(folder.path());
  EXPECT_TRUE(read.present);
  EXPECT_TRUE(read.readable);
  EXPECT_TRUE(read.problem.empty());
  expectSame(read.robots, threeRobots());
  // The file holds nothing in the clear.
  const rt::Bytes bytes = rt::readFile(incFile(folder, "notify.db"));
  const std::string raw(bytes.begin(), bytes.end());
  EXPECT_EQ(raw.find("dingtalk"), std::string::npos);
  EXPECT_EQ(raw.find("SEC"), std::string::npos);

  // One robot fewer, then none: the file goes.
  std::vector<notify::RobotSetting> two = threeRobots();
  two.pop_back();
  ASSERT_EQ(notify::writeRobotFile(folder.path(), two), "");
  expectSame(notify::readRobotFile(folder.path()).robots, two);
  ASSERT_EQ(notify::writeRobotFile(folder.path(), {}), "");
  EXPECT_FALSE(rt::fileExists(incFile(folder, "notify.db")));
  EXPECT_FALSE(notify::readRobotFile(folder.path()).present);
  EXPECT_EQ(notify::writeRobotFile(folder.path(), {}), "");  // nothing to remove
}

TEST(RobotFile, WhatCannotBeStoredIsRefusedAndTheOldFileStays) {
  qptest::TempFolder folder;
  ASSERT_EQ(notify::writeRobotFile(folder.path(), threeRobots()), "");
  const std::vector<std::vector<notify::RobotSetting>> refused = {
      {{"https://a.example/1", ""}, {"https://a.example/2", ""}, {"https://a.example/3", ""}, {"https://a.example/4", ""}},
      {{"https://a.example/x|y", "s"}},
      {{"https://a.example/x\r\nhttps://b.example/", ""}},
      {{"https://a.example/x", "se\ncret"}},
  };
  for (const auto& robots : refused) {
    EXPECT_NE(notify::robotsProblem(robots), "");
    EXPECT_NE(notify::writeRobotFile(folder.path(), robots), "");
    expectSame(notify::readRobotFile(folder.path()).robots, threeRobots());
  }
}

TEST(RobotFile, AFileThatCannotBeOpenedIsSaidSo) {
  qptest::TempFolder folder;
  ASSERT_EQ(notify::writeRobotFile(folder.path(), threeRobots()), "");
  // Sealed with another key text: what comes out is no UTF-8 text.
  ASSERT_TRUE(rt::writeFile(incFile(folder, "notify.db"), notify::sealRobots(threeRobots(), "another key")));
  notify::RobotFile foreign = notify::readRobotFile(folder.path());
  EXPECT_TRUE(foreign.present);
  EXPECT_FALSE(foreign.readable);
  EXPECT_TRUE(foreign.robots.empty());
  EXPECT_NE(foreign.problem.find("notify.db"), std::string::npos);

  // More than three robots in the file: the first three are used.
  std::vector<notify::RobotSetting> four = threeRobots();
  four.emplace_back("https://hooks.example.test/4", "");
  ASSERT_TRUE(rt::writeFile(incFile(folder, "notify.db"), notify::sealRobots(four, common::passwordKeyText())));
  notify::RobotFile many = notify::readRobotFile(folder.path());
  EXPECT_TRUE(many.readable);
  expectSame(many.robots, threeRobots());
  EXPECT_FALSE(many.problem.empty());
}

// A folder where the file should be is named, not taken for "no robots";
// only nothing at all there is no robots.
TEST(RobotFile, AFolderInItsPlaceIsNamedAndOnlyNothingThereIsNoRobots) {
  qptest::TempFolder folder;
  ASSERT_TRUE(rt::createFolder(folder.path() + rt::pathSeparator() + "inc"));
  const notify::RobotFile none = notify::readRobotFile(folder.path());
  EXPECT_FALSE(none.present);
  EXPECT_TRUE(none.readable);
  EXPECT_EQ(none.problem, "");

  ASSERT_TRUE(rt::createFolder(incFile(folder, "notify.db")));
  const notify::RobotFile inPlace = notify::readRobotFile(folder.path());
  EXPECT_TRUE(inPlace.present);
  EXPECT_FALSE(inPlace.readable);
  EXPECT_TRUE(inPlace.robots.empty());
  EXPECT_EQ(inPlace.problem.rfind(incFile(folder, "notify.db") + " 是一个文件夹", 0), 0u) << inPlace.problem;

  // No inc folder at all: no robots either.
  qptest::TempFolder bare;
  EXPECT_FALSE(notify::readRobotFile(bare.path()).present);
}

}  // namespace
