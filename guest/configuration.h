// Reading msgboard's settings. readConfiguration applies every value rule and
// touches no window; loadConfiguration puts the visible values on the main
// window on top of it.
#pragma once
#include "guest/guest_config.h"
#include "runtime/text.h"

namespace qp {

// One profile read of a text (10240-byte buffer; blanks around the value dropped).
rt::Text readIniText(const rt::Text& file, const rt::Text& section, const rt::Text& key,
                     const rt::Text& defaultValue);

// The settings of the program in programFolder: <folder>/Guest.ini and
// <folder>/inc/config.db (separator of the platform). Missing files are no
// error: every key takes its default and the password is empty.
GuestConfig readConfiguration(const rt::Text& programFolder);

// Message types split at "|": an empty text gives none, empty middle entries
// are kept, a trailing empty one is dropped, double-byte characters stay whole.
std::vector<rt::Text> splitMessageTypes(const rt::Text& text);

}  // namespace qp
