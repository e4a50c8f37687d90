// The layout of qpconfig.exe's window (numbers for 96 dots per inch, scaled
// by the framework): two columns of groups, sending on the left and what the
// guest sees on the right, then the help for the focused input, the status
// line and the buttons.
#pragma once
#include "runtime/form.h"

namespace configtool {

struct SettingsForm {
  rt::WindowForm window;
  int labels = 0;  // labels made so far (their identifiers follow each other)

  // Adds the unit with its tab group: left column 0, right column 1, below 2.
  void add(rt::UnitSpec unit, int tabGroup);
  // The unit of that identifier, for the handlers to be set.
  rt::UnitSpec& unit(rt::UnitId id);
};

SettingsForm buildSettingsForm();

}  // namespace configtool
