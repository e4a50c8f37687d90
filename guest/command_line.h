// What msgboard's command line asks for. Without arguments it is the guest
// window; the operator's settings check is "/check", with "send" after it the
// check sends a test message too.
#pragma once
#include "runtime/text.h"

namespace guest {

enum class ProgramMode { Guest, Check, CheckSend };

// The command line after the program's name: a first word "/check" or
// "-check" is the check, and a second word "send" asks for the test message
// (in any case, with any blanks between; a check never sends on a word it
// does not know). Anything else is the guest window, as a shortcut with stray
// arguments always was.
ProgramMode programModeOf(const rt::Text& arguments);

}  // namespace guest
