// Reading the settings into the process-wide record and onto the main window.
#pragma once

namespace guest {

// Guest.ini and inc\config.db beside the program into config(); the title,
// announcement, group label and message types onto the main window.
void loadConfiguration();

}  // namespace guest
