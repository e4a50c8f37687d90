// The group robots as the settings window edits them: up to three rows, each
// a webhook address and its signing secret, kept sealed in inc\notify.db
// (notify/robot_file.h). Both are keys: a row shows a saved address only by
// its host and a saved secret only as "已保存", and a row left as it was shown
// keeps the saved robot as it is (notify.db is not rewritten for it).
#pragma once
#include <vector>

#include "notify/robot_file.h"
#include "runtime/text.h"

namespace configtool {

// What the window shows of a saved robot: nothing of its key.
struct RobotView {
  bool saved = false;
  rt::Text kindAndHost;  // "钉钉 oapi.dingtalk.com"
  rt::Text shownAddress; // the address box's text: "已保存：oapi.dingtalk.com"; "" for none
  bool secretSaved = false;
};

// The secret box's text for a saved secret.
extern const char* const kSavedSecretText;  // "已保存"

// One view a row (kMostRobots of them), from the robots of notify.db.
std::vector<RobotView> robotViews(const std::vector<notify::RobotSetting>& saved);

// A row's boxes as they stand (the texts are wiped with the value).
using RobotRow = notify::RobotSetting;

// True when the row still shows what the view showed.
bool rowUntouched(const RobotView& view, const RobotRow& row);
bool anyRowChanged(const std::vector<RobotView>& views, const std::vector<RobotRow>& rows);

// The robot a row stands for: a shown address or secret is the saved one's
// (saved: the robot of notify.db in that row, if any), a typed one is the
// typed text without blanks around it. False for a row without an address.
bool rowRobot(const RobotView& view, const RobotRow& row, const notify::RobotSetting* saved,
              notify::RobotSetting* robot);

// The robots to store, in the rows' order, none for empty rows.
std::vector<notify::RobotSetting> robotsToStore(const std::vector<RobotView>& views, const std::vector<RobotRow>& rows,
                                                const std::vector<notify::RobotSetting>& saved);

// What is wrong with a row that was changed ("" when nothing, or untouched):
// an address that is no webhook address (notify's words), a secret without an
// address.
rt::Text rowProblem(const RobotView& view, const RobotRow& row);

}  // namespace configtool
