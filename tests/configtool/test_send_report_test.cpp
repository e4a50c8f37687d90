// 测试发送's report: plain words first, the check's own report under 详细,
// no exit code (the settings window has none).
#include <gtest/gtest.h>

#include <string>

#include "configtool/test_send_report.h"

namespace {

using State = settings::CheckStep::State;

settings::CheckHeading heading() {
  settings::CheckHeading h;
  h.command = "qpconfig.exe 测试发送";
  h.time = "2026-01-01 09:00:00";
  h.seat = "12";
  h.folder = "D:\\网吧留言";
  return h;
}

// The lead: the report's text before the detailed part.
std::string leadOf(const std::string& report) { return report.substr(0, report.find(configtool::kReportDetailsHeading)); }

TEST(TestSendReport, APassLeadsWithWhereToLookAndKeepsTheStepsBelow) {
  const std::vector<settings::CheckStep> steps = {
      {State::Passed, "EHLO", "EHLO vm -> 250-mail.test.example", ""},
      {State::Passed, "测试邮件：服务器的最终答复", "250 OK", ""},
  };
  const std::string report = configtool::testSendReport(heading(), steps, true, false);
  const std::string lead = leadOf(report);
  EXPECT_EQ(lead, "测试通过：测试邮件已经发出，邮件服务器收下了。请到收件邮箱看看有没有收到“Quillpost 设置检查 12 "
                  "2026-01-01 09:00:00”。\r\n\r\n");
  EXPECT_NE(report.find("[通过] EHLO\r\n      EHLO vm -> 250-mail.test.example"), std::string::npos) << report;
  EXPECT_NE(report.find("结果：全部 2 项通过。"), std::string::npos) << report;
  EXPECT_EQ(report.find("退出代码"), std::string::npos) << report;
}

TEST(TestSendReport, AFailureLeadsWithWhatToChangeForEachStep) {
  const std::vector<settings::CheckStep> steps = {
      {State::Note, "ssl", "ssl=1：一连上就用 TLS 加密", ""},
      {State::Failed, "登录", "535 5.7.8 authentication failed", "登录被拒绝：请使用授权码"},
      {State::Failed, "caFile", "找不到 D:\\ca.pem\r\n第二行", ""},
      {State::Skipped, "测试邮件", "没有发送：没能登录邮件服务器", ""},
  };
  const std::string report = configtool::testSendReport(heading(), steps, true, true);
  EXPECT_EQ(leadOf(report),
            "测试没有通过。要改的地方：\r\n  · 登录：登录被拒绝：请使用授权码\r\n  · caFile：找不到 D:\\ca.pem\r\n"
            "这次用的是窗口里的设置，还没有保存：点“保存”之后，客人的留言才用它们。\r\n\r\n");
  EXPECT_NE(report.find("535 5.7.8 authentication failed"), std::string::npos);  // the server's words, under 详细
  EXPECT_NE(report.find("（共 3 项）。\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("退出代码"), std::string::npos) << report;
}

TEST(TestSendReport, WhileItRunsItSaysSo) {
  const std::string report = configtool::testSendReport(heading(), {}, false, false);
  EXPECT_EQ(report.find("正在测试发送"), 0u) << report;
  EXPECT_NE(report.find("正在检查……"), std::string::npos) << report;
}

}  // namespace
