// The group robots beside a guest's send and in the settings check: the
// send log's robot block and the check's robot steps for each state of
// inc\notify.db and each mix of results, and the guest's notice.
#include <gtest/gtest.h>

#include <vector>

#include "guest/check_robots.h"
#include "guest/robot_notices.h"
#include "notify/robot_report.h"

namespace {

using notify::RobotResult;

RobotResult delivered(std::size_t number) {
  RobotResult r;
  r.number = number;
  r.kind = notify::RobotKind::WeCom;
  r.host = "qyapi.weixin.qq.com";
  r.delivered = true;
  r.httpStatus = 200;
  r.hasCode = true;
  r.message = "ok";
  r.milliseconds = 12;
  return r;
}

RobotResult invalidKey(std::size_t number) {
  RobotResult r;
  r.number = number;
  r.kind = notify::RobotKind::DingTalk;
  r.host = "oapi.dingtalk.com";
  r.failure = notify::PostFailure::Refused;
  r.refusal = notify::Refusal::InvalidKey;
  r.httpStatus = 200;
  r.hasCode = true;
  r.code = 300001;
  r.message = "token is not exist";
  r.milliseconds = 15;
  return r;
}

notify::RobotFile fileOf(std::size_t robots) {
  notify::RobotFile f;
  f.present = true;
  for (std::size_t i = 0; i < robots; ++i) f.robots.emplace_back("https://hooks.example.test/k" + std::to_string(i), "");
  return f;
}

TEST(RobotNotices, TheSendLogsBlockFollowsTheFileAndTheResults) {
  notify::RobotFile none;
  notify::RobotFile unreadable;
  unreadable.present = true;
  unreadable.readable = false;
  unreadable.problem = "inc\\notify.db 已损坏";
  notify::RobotFile tooMany = fileOf(3);
  tooMany.problem = "有 3 个以上的机器人，只用前 3 个";
  const RobotResult ok1 = delivered(1), bad2 = invalidKey(2);
  const rt::Text okLine = "    " + notify::robotLabel(ok1) + "：" + notify::robotOutcome(ok1) + "\r\n";
  const rt::Text badLines = "    " + notify::robotLabel(bad2) + "：" + notify::robotOutcome(bad2) + "\r\n      提示：" +
                            notify::robotHint(bad2) + "\r\n";
  const rt::Text note = "    邮件没有发出，但有机器人已送达：客人看到的是发送成功\r\n";
  struct Case {
    const char* name;
    notify::RobotFile file;
    std::vector<RobotResult> results;
    bool mailSent;
    rt::Text expected;
  };
  const std::vector<Case> cases = {
      {"no file: nothing", none, {}, false, ""},
      {"unreadable", unreadable, {}, true, "  群机器人：inc\\notify.db 已损坏；没有发给机器人\r\n"},
      {"mail and robot delivered", fileOf(2), {ok1, bad2}, true,
       "  群机器人（inc\\notify.db）：2 个\r\n" + okLine + badLines},
      {"only the robot delivered", fileOf(2), {ok1, bad2}, false,
       "  群机器人（inc\\notify.db）：2 个\r\n" + okLine + badLines + note},
      {"nothing delivered", fileOf(1), {bad2}, false, "  群机器人（inc\\notify.db）：1 个\r\n" + badLines},
      {"more robots than are used", tooMany, {ok1, bad2}, true,
       "  群机器人（inc\\notify.db）：2 个\r\n    有 3 个以上的机器人，只用前 3 个\r\n" + okLine + badLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guest::formatRobotLog(c.file, c.results, c.mailSent, "  "), c.expected);
  }
}

TEST(RobotNotices, TheChecksStepsAreOneARobotAndFailWithTheHint) {
  EXPECT_TRUE(guest::robotCheckSteps(notify::RobotFile(), {}).empty());

  const std::vector<settings::CheckStep> steps = guest::robotCheckSteps(fileOf(2), {delivered(1), invalidKey(2)});
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].state, settings::CheckStep::State::Passed);
  EXPECT_EQ(steps[0].title, "机器人 1（企业微信 qyapi.weixin.qq.com） 测试通知");
  EXPECT_EQ(steps[0].hint, "");
  EXPECT_EQ(steps[1].state, settings::CheckStep::State::Failed);
  EXPECT_EQ(steps[1].title, "机器人 2（钉钉 oapi.dingtalk.com） 测试通知");
  EXPECT_EQ(steps[1].detail, notify::robotOutcome(invalidKey(2)));
  EXPECT_EQ(steps[1].hint, notify::robotHint(invalidKey(2)));
  EXPECT_FALSE(guest::robotStepsPassed(steps));
  EXPECT_TRUE(guest::robotStepsPassed({steps[0]}));

  notify::RobotFile unreadable;
  unreadable.present = true;
  unreadable.readable = false;
  unreadable.problem = "已损坏";
  const std::vector<settings::CheckStep> broken = guest::robotCheckSteps(unreadable, {});
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].state, settings::CheckStep::State::Failed);
  EXPECT_EQ(broken[0].title, "群机器人 inc\\notify.db");
  EXPECT_EQ(broken[0].detail, "已损坏");
  EXPECT_FALSE(broken[0].hint.empty());
}

TEST(RobotNotices, TheGuestsNoticeHoldsWhatWasTypedAndTheScreenshotOnlyWhenOneGoes) {
  const guest::GuestInputs inputs{"王喆", "qq:1", "网络问题", "上不了网\r\n\"引号\"\\"};
  for (bool screenshot : {false, true}) {
    const notify::Notice n = guest::guestNotice("星光网吧", "PC-12", inputs, "2019-05-01 14:03:09", screenshot);
    EXPECT_EQ(notify::noticeText(n), u8"【星光网吧】PC-12 号机留言\n类型：网络问题\n姓名：王喆\n"
                                     u8"联系方式：qq:1\n留言：上不了网\r\n\"引号\"\\\n"
                                     u8"时间：2019-05-01 14:03:09" +
                                         (screenshot ? rt::Text(u8"\n截图见邮件") : rt::Text()));
  }
  // Within the minute the guest waits at most.
  EXPECT_GT(guest::robotPostMilliseconds(), 0);
  EXPECT_LT(guest::robotPostMilliseconds(), 60000);
}

}  // namespace
