#include <windows.h>

#include "common/fault_reporter.h"
#include "pwdtool/pwdseal_form.h"
#include "runtime/runtime_error.h"
#include "runtime/window_framework.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Runtime errors and crashes from here on end in the fault report.
  common::installFaultReporter();
  rt::loadWindow(pwdtool::pwdsealForm());
  // Closing the window ends the loop; the exit routines run, then the process ends.
  rt::endProgram(rt::runMessageLoop());
}
