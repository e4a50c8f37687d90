// What the settings window edits: every key of Guest.ini that the programs
// read (settings/setting_values.h; lastTime aside: msgboard keeps it), each
// with its label and what it is for, and how the window's values compare
// with the file's.
#pragma once
#include <map>
#include <vector>

#include "runtime/ini.h"
#include "runtime/text.h"
#include "settings/setting_values.h"

namespace configtool {

struct SettingField {
  const char* key;      // Guest.ini key (its section and default: settings::findSettingKey)
  const char* label;    // the window's label
  const char* purpose;  // what it is for, shown while it has the focus
};

// In the sample's order.
const std::vector<SettingField>& settingFields();
const SettingField& settingField(const rt::Text& key);

// A value of the file as the window shows it: ssl and isSendimg as the
// programs take them, "1" or "0"; every other key as the file holds it.
rt::Text shownValue(const settings::SettingValues& loaded, const rt::Text& key);

// The keys whose value in the window (now, by key) differs from what the
// window showed of the file, as values to write.
std::vector<rt::IniValue> changedValues(const settings::SettingValues& loaded, const std::map<rt::Text, rt::Text>& now);

// The file's values with the window's in their place, as the settings check
// takes them: a changed value counts as held by the file.
settings::SettingValues withWindowValues(const settings::SettingValues& loaded, const std::map<rt::Text, rt::Text>& now);

}  // namespace configtool
