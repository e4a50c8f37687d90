// Words from outside the program (a server's reply, a robot's errmsg) as a
// log or a report shows them: on one line, whatever they hold.
#pragma once
#include "runtime/text.h"

namespace rt {

// The text with every control character (bytes below 0x20, and 0x7F) written
// out: "\r", "\n", "\t", else "\x1b" and the like. No other byte changes (the
// bytes of a GBK or UTF-8 character are never below 0x40 after its first).
Text escapedControls(const Text& text);

}  // namespace rt
