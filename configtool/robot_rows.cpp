#include "configtool/robot_rows.h"

#include "notify/webhook_address.h"
#include "runtime/secret_wipe.h"

namespace configtool {

const char* const kSavedSecretText = "已保存";

namespace {

rt::Text trimmed(const rt::Text& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == rt::Text::npos) return rt::Text();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Nothing but blanks, told without a copy of the text (it may be a key).
bool blank(const rt::Text& text) { return text.find_first_not_of(" \t") == rt::Text::npos; }

rt::Text shownSecret(const RobotView& view) { return view.secretSaved ? rt::Text(kSavedSecretText) : rt::Text(); }

}  // namespace

std::vector<RobotView> robotViews(const std::vector<notify::RobotSetting>& saved) {
  std::vector<RobotView> views(notify::kMostRobots);
  for (std::size_t i = 0; i < saved.size() && i < views.size(); ++i) {
    const notify::Webhook hook = notify::parseWebhook(saved[i].address);
    RobotView& v = views[i];
    v.saved = true;
    // Only the host: the rest of the address may be the robot's key.
    const rt::Text host = hook.host.empty() ? rt::Text("（地址无效）") : hook.host;
    v.kindAndHost = rt::Text(notify::robotKindName(hook.kind)) + " " + host;
    v.shownAddress = "已保存：" + host;
    v.secretSaved = !saved[i].secret.empty();
  }
  return views;
}

bool rowUntouched(const RobotView& view, const RobotRow& row) {
  return row.address == view.shownAddress && row.secret == shownSecret(view);
}

bool anyRowChanged(const std::vector<RobotView>& views, const std::vector<RobotRow>& rows) {
  for (std::size_t i = 0; i < rows.size() && i < views.size(); ++i)
    if (!rowUntouched(views[i], rows[i])) return true;
  return false;
}

bool rowRobot(const RobotView& view, const RobotRow& row, const notify::RobotSetting* saved,
              notify::RobotSetting* robot) {
  const bool addressShown = view.saved && row.address == view.shownAddress;
  const bool secretShown = view.secretSaved && row.secret == kSavedSecretText;
  robot->address = addressShown ? (saved ? saved->address : rt::Text()) : trimmed(row.address);
  robot->secret = secretShown ? (saved ? saved->secret : rt::Text()) : trimmed(row.secret);
  if (!robot->address.empty()) return true;
  rt::wipeText(robot->secret);
  robot->secret.clear();
  return false;
}

std::vector<notify::RobotSetting> robotsToStore(const std::vector<RobotView>& views, const std::vector<RobotRow>& rows,
                                                const std::vector<notify::RobotSetting>& saved) {
  std::vector<notify::RobotSetting> robots;
  for (std::size_t i = 0; i < rows.size() && i < views.size(); ++i) {
    notify::RobotSetting robot;
    if (rowRobot(views[i], rows[i], i < saved.size() ? &saved[i] : nullptr, &robot)) robots.push_back(robot);
  }
  return robots;
}

rt::Text rowProblem(const RobotView& view, const RobotRow& row) {
  if (rowUntouched(view, row)) return rt::Text();
  const bool addressShown = view.saved && row.address == view.shownAddress;
  rt::Text address = trimmed(row.address);  // the key, wiped below
  if (address.empty())
    return blank(row.secret) || (view.secretSaved && row.secret == kSavedSecretText)
               ? rt::Text()
               : rt::Text("只填了签名密钥，没有填 Webhook 地址");
  if (addressShown) {
    rt::wipeText(address);
    return rt::Text();
  }
  const notify::Webhook hook = notify::parseWebhook(address);
  rt::wipeText(address);
  return hook.valid ? rt::Text() : hook.problem;
}

}  // namespace configtool
