// The window's values judged by the rules of the settings check
// (settings/value_rules.h): the inputs whose value will not work, each with
// the check's words and hint.
#pragma once
#include <map>
#include <vector>

#include "settings/value_rules.h"
#include "runtime/text.h"

namespace configtool {

struct FieldFinding {
  rt::Text key;    // Guest.ini key
  rt::Text label;  // the window's label
  settings::ValueVerdict verdict;
};

struct WindowFindings {
  std::vector<FieldFinding> problems;  // in the window's order
};

// values and fitsGbk by Guest.ini key (see setting_values.h); programFolder
// resolves a relative caFile.
WindowFindings checkWindowValues(const std::map<rt::Text, rt::Text>& values, const std::map<rt::Text, bool>& fitsGbk,
                                 const rt::Text& programFolder);

// True when the mailbox looks typed to its end: an address whose domain has
// a dot (the detection over the network waits for it).
bool senderLooksComplete(const rt::Text& mailbox);

}  // namespace configtool
