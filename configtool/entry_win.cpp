#include <windows.h>

#include "configtool/settings_window.h"
#include "runtime/runtime_error.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Closing the last window ends here: the exit routines run, then the process ends.
  rt::endProgram(configtool::runSettingsProgram());
}
