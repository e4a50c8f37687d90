#include <windows.h>

#include "guest/check_program.h"
#include "guest/command_line.h"
#include "guest/program_start.h"
#include "runtime/runtime_error.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  // "/check" and "/check send" are the operator's settings check; anything
  // else is the guest window. Closing the window ends here: the exit routines
  // run, then the process ends.
  const guest::ProgramMode mode = guest::programModeOf(arguments ? arguments : "");
  if (mode != guest::ProgramMode::Guest) rt::endProgram(guest::runCheckProgram(mode == guest::ProgramMode::CheckSend));
  rt::endProgram(guest::runProgram());
}
