// Saving the window's settings: the changed values into Guest.ini (in one
// step, the rest of the file as it is at this moment) and, when a new one was
// typed, the password into inc\config.db as pwdseal.exe writes it. Nothing is
// written unless every file to write can be: a folder that cannot be written
// is found before anything changes.
#pragma once
#include <vector>

#include "runtime/ini.h"
#include "runtime/text.h"

namespace settings {

struct SaveRequest {
  rt::Text programFolder;
  std::vector<rt::IniValue> values;  // only the changed ones
  rt::Bytes sealedPassword;          // inc\config.db's new bytes; empty: the file is left alone
  // Another sealed file of inc (the robots' inc\notify.db) is written by the
  // caller right after: inc is tried before anything is written, as for the
  // password.
  bool otherIncFileToWrite = false;
  // Guest.ini is saved as UTF-8 with a byte order mark, every other line
  // kept (the operator agreed: its own encoding cannot hold a value).
  bool iniAsUtf8 = false;
};

// The keys of the request's values that Guest.ini's encoding (as the file is
// now, or the sample's for a missing one) cannot hold: saving them needs
// iniAsUtf8. Empty when every value fits.
std::vector<rt::Text> valuesGuestIniCannotHold(const SaveRequest& request);

// The question for the operator when some do: what does not fit, and that
// saving as UTF-8 keeps everything else.
rt::Text utf8Question(const std::vector<rt::Text>& keys);

// "" when saved; otherwise the message for the operator: what could not
// be written, which folder, what to do, and what was kept. Values that
// Guest.ini's encoding cannot hold are never written in some other form: the
// message then says so and nothing is saved.
rt::Text saveSettings(const SaveRequest& request);

}  // namespace settings
