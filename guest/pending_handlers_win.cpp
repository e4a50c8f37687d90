// Handlers whose modules have not joined the program yet. Each module
// replaces its routine here with its own file.
#include "guest/main_window_handlers.h"

namespace guest {

void onSendClicked() {}   // send flow
void showAboutBox() {}    // about box
void openGroupPage() {}   // group page link

}  // namespace guest
