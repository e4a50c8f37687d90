#include <windows.h>

#include "common/fault_reporter.h"
#include "common/system_info.h"
#include "runtime/files.h"
#include "runtime/runtime_error.h"
#include "runtime/text_encoding.h"

namespace common {

void installFaultReporter() {
  rt::installErrorHandler(reportFault);
  rt::routeCrashesToHandler();
}

int reportFault(int code, const rt::Text& note) {
  const rt::Text report =
      faultReportText(code, note, rt::runDirectory() + "\\" + rt::executableName(), osName(), osNumber(), isWow64());
  // As the runtime's message box does: task-modal unless system-modal was asked for.
  MessageBoxW(nullptr, rt::wideText(report).c_str(), rt::wideText(kFaultReportTitle).c_str(),
              MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  return 1;
}

}  // namespace common
