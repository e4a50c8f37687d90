// The settings check's report as the operator reads it (in the check's
// window and in the log): a heading that names the product version, then
// every step marked passed, failed, not run or a note, each with what was
// found and, when it failed, the hint; last the result. CR LF.
#pragma once
#include <vector>

#include "runtime/text.h"
#include "settings/settings_check.h"

namespace settings {

struct CheckHeading {
  rt::Text command;  // "msgboard.exe /check" or "msgboard.exe /check send"
  rt::Text time;
  rt::Text seat;
  rt::Text folder;
  bool exitCode = true;  // the result names the exit code (a program's check, not the settings window's)
};

// finished false: the check still runs, and the report says so at its end.
rt::Text checkReportText(const CheckHeading& heading, const std::vector<CheckStep>& steps, bool finished);

// "[通过]", "[未通过]", "[未进行]", "[说明]".
const char* checkStateMark(CheckStep::State state);

}  // namespace settings
