// inc\notify.db: the operator's robots, sealed exactly like inc\config.db
// (common/password_file.h: the same cipher and the same key text), holding
// the UTF-8 text of one line per robot: the webhook address, "|", the
// secret or nothing. At most three robots. The address is itself a key and
// the secret signs: neither is shown, logged or kept longer than needed.
#pragma once
#include <vector>

#include "runtime/text.h"

namespace notify {

inline constexpr std::size_t kMostRobots = 3;
extern const char* const kRobotFileName;  // "notify.db"

// One robot as the operator set it (UTF-8, in memory and in the file). The
// texts are wiped when the value goes.
struct RobotSetting {
  rt::Text address;
  rt::Text secret;  // "" for none

  RobotSetting() = default;
  RobotSetting(rt::Text a, rt::Text s) : address(std::move(a)), secret(std::move(s)) {}
  RobotSetting(const RobotSetting&) = default;
  RobotSetting(RobotSetting&&) = default;
  RobotSetting& operator=(const RobotSetting&) = default;
  RobotSetting& operator=(RobotSetting&&) = default;
  ~RobotSetting();
};

// The file's plain text for these robots, and back. A line without "|" is an
// address alone; blank lines are skipped; the address ends at the first "|",
// so the secret may hold one.
rt::Text robotLines(const std::vector<RobotSetting>& robots);
std::vector<RobotSetting> robotsOfLines(const rt::Text& utf8Lines);

// Why these robots cannot be stored ("" when they can): more than three, an
// address with "|", a line break in either text.
rt::Text robotsProblem(const std::vector<RobotSetting>& robots);

// The sealed bytes, and back (false for a damaged or foreign file).
rt::Bytes sealRobots(const std::vector<RobotSetting>& robots, const rt::Text& keyText);
bool unsealRobots(const rt::Bytes& file, const rt::Text& keyText, std::vector<RobotSetting>* robots);

struct RobotFile {
  bool present = false;   // something is at inc\notify.db (a folder of that name too: then not readable)
  bool readable = true;   // false: present but cannot be read or unsealed (problem says why)
  std::vector<RobotSetting> robots;  // at most three; more in the file are left out (problem says so)
  rt::Text problem;       // "" when none
};

// <programFolder>/inc/notify.db with the programs' key text. Nothing there:
// no robots, nothing wrong; a folder of that name, or a file that cannot be
// looked at or read, is present and not readable, with the path in problem.
RobotFile readRobotFile(const rt::Text& programFolder);

// Stores the robots (no robots: the file is removed). "" when done, otherwise
// why not; a failed write leaves the old file as it was.
rt::Text writeRobotFile(const rt::Text& programFolder, const std::vector<RobotSetting>& robots);

}  // namespace notify
