// A password as it is typed into an edit box, sealed as inc\config.db holds
// it: one way for pwdseal and for the settings window.
#pragma once
#include "runtime/text.h"
#include "runtime/window_framework.h"

namespace common {

// The box's password sealed as the password file holds it (its GBK bytes, as
// every build has sealed them); empty for an empty box. False, with nothing
// sealed, when the box holds a character GBK lacks (kPasswordNotGbk says so).
// No copy of the clear text outlives the call.
bool sealTypedPassword(rt::UnitId window, rt::UnitId edit, rt::Bytes* sealed);

}  // namespace common
