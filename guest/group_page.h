// The group label opens the room's group page in the default browser.
#pragma once

namespace guest {

// Opens groupUrl of the settings in the default browser when it is a web
// address (common::webAddressToOpen); anything else is not handed to the shell. Runs
// on the window thread.
void openGroupPage();

}  // namespace guest
