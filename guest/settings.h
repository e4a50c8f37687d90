// msgboard's settings in the running program: the process-wide copy of the
// record (settings/guest_config.h, read as the settings check and the
// settings program read it), and loadConfiguration, which puts the visible
// values on the main window.
#pragma once
#include "runtime/text.h"
#include "settings/guest_config.h"

namespace guest {

// ---- the process-wide record ----

// Empty until loadConfiguration has run on the window thread; the send worker
// reads it afterwards and replaces lastTime.
settings::GuestConfig& config();
// For the send worker: a copy of the record, and the new lastTime, each under
// the lock that clearConfig also takes.
settings::GuestConfig configCopy();
void storeLastTime(const rt::Text& lastTime);
// Empties the record and frees its texts (program start and exit routine).
void clearConfig();

#ifdef _WIN32
// settings::readSettings for the program's own folder -> config(); then the
// title (label and window), the message types in the combo box with the first
// one selected, the announcement and the group label. A Guest.ini that could
// not be read is written to the send log. Runs once, on the window thread,
// from the main window's created event.
void loadConfiguration();
#endif

}  // namespace guest
