// Save: seals the typed password into inc\config.db beside the program.
#pragma once

namespace pwdtool {

// Clicked event of the Save button.
void onSaveClicked();

}  // namespace pwdtool
