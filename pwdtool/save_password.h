// Save: seals the typed password into inc\config.db beside the program.
#pragma once
#include "runtime/text.h"

namespace pwdtool {

// Clicked event of the Save button.
void onSaveClicked();

// The password typed into the box, sealed as inc\config.db holds it into
// *sealed; empty when the box is empty. False, with nothing sealed, when the
// password holds a character that GBK (the file's form) lacks. The clear text
// goes from the box into memory that is wiped before this returns: no copy of
// it is left behind.
bool sealTypedPassword(rt::Bytes* sealed);

}  // namespace pwdtool
