// The window's values judged by the rules of the settings check
// (settings::judgeSettings, as the settings window's values): the ones that
// will not work, each with the check's words and hint, named as the window
// names them.
#pragma once
#include <vector>

#include "runtime/text.h"
#include "settings/setting_values.h"
#include "settings/value_rules.h"

namespace configtool {

struct FieldFinding {
  rt::Text key;    // Guest.ini key; kPasswordKey for the password; "" for another file
  rt::Text label;  // the window's label, or the file the finding is about
  settings::Finding finding;
};

// The key of the password box's findings (inc\config.db).
extern const char* const kPasswordKey;

struct WindowFindings {
  std::vector<FieldFinding> problems;  // in the check's order
};

// values: the file's with the window's in their place (withWindowValues);
// folder: the program folder's files as read last; passwordTyped: the
// password box holds a new password, which saving will write.
WindowFindings checkWindowValues(const settings::SettingValues& values, const settings::FolderState& folder,
                                 bool passwordTyped);

// True when the mailbox looks typed to its end: an address whose domain has
// a dot (the detection over the network waits for it).
bool senderLooksComplete(const rt::Text& mailbox);

}  // namespace configtool
