// The settings check's steps for the operator's group robots (inc\notify.db):
// a test notice posted to each robot, one step a robot with the reply's
// words and a plain-Chinese hint when it failed (invalid key, IP not on the
// allow list, signature refused, keyword missing...). No inc\notify.db: no
// steps. The posts run while the mail server is checked.
#pragma once
#include <memory>
#include <vector>

#include "notify/robot_file.h"
#include "notify/robot_posting.h"
#include "runtime/text.h"
#include "settings/guest_config.h"
#include "settings/settings_check.h"

namespace guest {

// The steps for this file's state and the robots' results: a failed step
// for a file that cannot be read, a note for one with more robots than are
// used, then one step a robot.
std::vector<settings::CheckStep> robotCheckSteps(const notify::RobotFile& file, const std::vector<notify::RobotResult>& results);

// True when none of the steps failed or was left out.
bool robotStepsPassed(const std::vector<settings::CheckStep>& steps);

class RobotCheck {
 public:
  // Reads <programFolder>\inc\notify.db and starts posting the test notice
  // (settings: the café's name and caFile); returns at once.
  RobotCheck(const rt::Text& programFolder, const settings::GuestConfig& settings, const rt::Text& seat, const rt::Text& time);
  // Waits for the posts; the steps.
  std::vector<settings::CheckStep> steps();

 private:
  notify::RobotFile file_;
  std::unique_ptr<notify::RobotPosting> posting_;  // gone, with its copies of the robots, once they are posted
};

}  // namespace guest
