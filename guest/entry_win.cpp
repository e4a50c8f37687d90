#include <windows.h>

#include "guest/program_start.h"
#include "runtime/runtime_error.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Closing the window ends here: the exit routines run, then the process ends.
  rt::endProgram(guest::runProgram());
}
