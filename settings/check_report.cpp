#include "settings/check_report.h"

#include <string>

#include "common/product_info.h"
#include "sendlog/send_log_record.h"

namespace settings {
namespace {

const char* const kCrLf = "\r\n";
const char* const kIndent = "      ";

}  // namespace

const char* checkStateMark(CheckStep::State state) {
  switch (state) {
    case CheckStep::State::Passed: return "[通过]";
    case CheckStep::State::Failed: return "[未通过]";
    case CheckStep::State::Skipped: return "[未进行]";
    case CheckStep::State::Note: return "[说明]";
  }
  return "[?]";
}

rt::Text checkReportText(const CheckHeading& heading, const std::vector<CheckStep>& steps, bool finished) {
  rt::Text out = rt::Text(common::productName()) + " " + common::productVersion() + " 设置检查（" + heading.command +
                 "）" + kCrLf;
  out += "时间：" + heading.time + "    电脑：" + heading.seat + kCrLf;
  out += "程序文件夹：" + heading.folder + kCrLf;
  rt::Text body, failedTitles;
  int failed = 0, skipped = 0, counted = 0;
  for (const CheckStep& step : steps) {
    body += rt::Text(checkStateMark(step.state)) + " " + step.title + kCrLf;
    if (!step.detail.empty()) body += kIndent + sendlog::indentedLines(step.detail, kIndent) + kCrLf;
    if (!step.hint.empty()) body += kIndent + ("提示：" + sendlog::indentedLines(step.hint, kIndent)) + kCrLf;
    if (step.state != CheckStep::State::Note) ++counted;
    if (step.state == CheckStep::State::Failed) {
      ++failed;
      failedTitles += (failedTitles.empty() ? "" : "；") + step.title;
    }
    if (step.state == CheckStep::State::Skipped) ++skipped;
  }
  if (!finished) return out + kCrLf + body + kCrLf + "正在检查……" + kCrLf;
  rt::Text result;
  if (failed == 0 && skipped == 0) {
    result = "结果：全部 " + std::to_string(counted) + " 项通过。" + (heading.exitCode ? "退出代码 0。" : "");
  } else {
    result = "结果：有 " + std::to_string(failed) + " 项未通过";
    if (skipped) result += "，" + std::to_string(skipped) + " 项未进行";
    result += "（共 " + std::to_string(counted) + " 项）。" + rt::Text(heading.exitCode ? "退出代码 1。" : "");
  }
  // The result also at the top, with the steps to look at first.
  out += result + kCrLf;
  if (!failedTitles.empty()) out += "未通过：" + failedTitles + kCrLf;
  return out + kCrLf + body + kCrLf + result + kCrLf;
}

}  // namespace settings
