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
};

// "" when saved; otherwise the message for the operator (GBK): what could not
// be written, which folder, what to do, and what was kept.
rt::Text saveSettings(const SaveRequest& request);

}  // namespace settings
