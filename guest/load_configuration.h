// Reads msgboard's settings into the process-wide record and puts the
// visible ones on the main window.
#pragma once

namespace guest {

// Guest.ini and inc\config.db beside the program -> config(); then the
// title (label and window), the message types in the combo box with the
// first one selected, the announcement and the group label. Runs once, on
// the window thread, from the main window's created event.
void loadConfiguration();

}  // namespace guest
