#include "guest/check_robots.h"

#include "guest/robot_notices.h"
#include "notify/robot_notice.h"
#include "notify/robot_post.h"
#include "notify/robot_report.h"
#include "runtime/deadline.h"

namespace guest {
namespace {

const char* const kFileStep = "群机器人 inc\\notify.db";

}  // namespace

std::vector<settings::CheckStep> robotCheckSteps(const notify::RobotFile& file,
                                       const std::vector<notify::RobotResult>& results) {
  std::vector<settings::CheckStep> steps;
  if (!file.present) return steps;
  if (!file.readable) {
    steps.push_back({settings::CheckStep::State::Failed, kFileStep, file.problem,
                     "在设置窗口里重新填写并保存机器人（inc\\notify.db 要由同一套程序保存）。"});
    return steps;
  }
  if (!file.problem.empty()) steps.push_back({settings::CheckStep::State::Note, kFileStep, file.problem, rt::Text()});
  for (const notify::RobotResult& r : results) {
    settings::CheckStep step;
    step.state = r.delivered ? settings::CheckStep::State::Passed : settings::CheckStep::State::Failed;
    step.title = notify::robotLabel(r) + " 测试通知";
    step.detail = notify::robotOutcome(r);
    step.hint = notify::robotHint(r);
    steps.push_back(step);
  }
  return steps;
}

bool robotStepsPassed(const std::vector<settings::CheckStep>& steps) {
  for (const settings::CheckStep& step : steps)
    if (step.state == settings::CheckStep::State::Failed || step.state == settings::CheckStep::State::Skipped) return false;
  return true;
}

RobotCheck::RobotCheck(const rt::Text& programFolder, const settings::GuestConfig& settings, const rt::Text& seat,
                       const rt::Text& time)
    : file_(notify::readRobotFile(programFolder)) {
  if (file_.robots.empty()) return;
  posting_ = std::make_unique<notify::RobotPosting>();
  posting_->start(file_.robots, notify::testNotice(settings.cafeName, seat, time),
                  notify::programTrust(settings.caFile), rt::deadlineIn(robotPostMilliseconds()));
}

std::vector<settings::CheckStep> RobotCheck::steps() {
  std::vector<notify::RobotResult> results;
  if (posting_) results = posting_->wait();
  posting_.reset();
  file_.robots.clear();
  return robotCheckSteps(file_, results);
}

}  // namespace guest
