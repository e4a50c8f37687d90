// The user's folder for program data that stays on this computer.
#pragma once
#include "runtime/text.h"

namespace rt {

// Windows: %LOCALAPPDATA% as the environment has it, else the shell's folder
// for local application data (CSIDL_LOCAL_APPDATA). Elsewhere:
// $LOCALAPPDATA, else $XDG_DATA_HOME, else $HOME/.local/share. No trailing
// separator; "" when none is known.
Text localAppDataFolder();

}  // namespace rt
