#include <windows.h>
#include <commctrl.h>

#include "common/fault_reporter.h"
#include "pwdtool/pwdseal_form.h"
#include "runtime/external_function.h"
#include "runtime/runtime_error.h"
#include "runtime/window_framework.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  rt::searchSystemFolderOnly();
  // Runtime errors and crashes from here on end in the fault report.
  common::installFaultReporter();
  // Common controls 6, which the manifest asks for, draw the controls in the
  // system's visual style; the manifest also makes Windows take them from its
  // own store, never from a file beside the program.
  InitCommonControls();
  rt::loadWindow(pwdtool::pwdsealForm());
  // Closing the window ends the loop; the exit routines run, then the process ends.
  rt::endProgram(rt::runMessageLoop());
}
