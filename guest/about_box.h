// The "?" label's about box: who made the program and how to reach them.
#pragma once

namespace guest {

// Shows the about box over the busy mask; "是" opens the maker's web site.
// Runs on the window thread.
void showAboutBox();

}  // namespace guest
