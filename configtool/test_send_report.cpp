#include "configtool/test_send_report.h"

namespace configtool {

const char* const kReportDetailsHeading = "———— 详细（联系技术支持时，点“复制全部”发给对方）————";

namespace {

using State = settings::CheckStep::State;

// A step's words for the operator: its hint, else the first line of what was found.
rt::Text plainWords(const settings::CheckStep& step) {
  if (!step.hint.empty()) return step.hint;
  return step.detail.substr(0, step.detail.find("\r\n"));
}

}  // namespace

rt::Text testSendReport(const settings::CheckHeading& heading, const std::vector<settings::CheckStep>& steps,
                        bool finished, bool unsaved) {
  rt::Text lead;
  if (!finished) {
    lead = "正在测试发送，请稍候（最多 60 秒）……\r\n";
  } else {
    rt::Text failed, skipped;
    for (const settings::CheckStep& step : steps) {
      if (step.state == State::Failed) failed += "  · " + step.title + "：" + plainWords(step) + "\r\n";
      if (step.state == State::Skipped) skipped += "  · " + step.title + "：" + plainWords(step) + "\r\n";
    }
    if (failed.empty() && skipped.empty())
      lead = "测试通过：测试邮件已经发出，邮件服务器收下了。请到收件邮箱看看有没有收到“" +
             settings::testMessageSubject(heading.seat, heading.time) + "”。\r\n";
    else if (!failed.empty())
      lead = "测试没有通过。要改的地方：\r\n" + failed;
    else
      lead = "测试没有做完：\r\n" + skipped;
  }
  if (unsaved) lead += "这次用的是窗口里的设置，还没有保存：点“保存”之后，客人的留言才用它们。\r\n";
  settings::CheckHeading details = heading;
  details.exitCode = false;
  return lead + "\r\n" + kReportDetailsHeading + "\r\n" + settings::checkReportText(details, steps, finished);
}

}  // namespace configtool
