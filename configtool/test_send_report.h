// 测试发送's report as the settings window shows it: what came of it in
// plain words first (passed, or what to change for each step that did not
// pass), then the settings check's own report, with its technical lines
// (values, TLS, the server's replies), under "详细".
#pragma once
#include <vector>

#include "runtime/text.h"
#include "settings/check_report.h"
#include "settings/settings_check.h"

namespace configtool {

// The heading line of the detailed part.
extern const char* const kReportDetailsHeading;

// finished false: the check still runs. unsaved: the window's values are not
// what the guests use yet.
rt::Text testSendReport(const settings::CheckHeading& heading, const std::vector<settings::CheckStep>& steps,
                        bool finished, bool unsaved);

}  // namespace configtool
