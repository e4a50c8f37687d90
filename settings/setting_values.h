// Guest.ini's values as texts: the keys the programs read, in the order of
// Guest.ini.sample with the value a missing key gives, and one reading of the
// file that gives each key's text as the file holds it. msgboard's record
// (guest_config.h), the settings check and the settings window all start
// from this one reading.
#pragma once
#include <map>
#include <set>
#include <vector>

#include "runtime/ini.h"
#include "runtime/text.h"

namespace settings {

extern const char* const kConfigSection;  // "config"
extern const char* const kGroupSection;   // "网吧Q群"

struct SettingKey {
  const char* section;
  const char* key;           // unique over both sections
  const char* defaultValue;  // what a missing key gives
};

// Every key the programs read, lastTime included, in the sample's order.
const std::vector<SettingKey>& settingKeys();
// The entry of a key; nullptr for a key the programs do not read.
const SettingKey* findSettingKey(const rt::Text& key);

struct SettingValues {
  std::map<rt::Text, rt::Text> values;  // every key of settingKeys(): the file's text, or the default
  std::set<rt::Text> present;           // the keys the file holds
  bool fileFound = false;               // Guest.ini is there
  rt::IniEncoding encoding = rt::IniEncoding::Gbk;
  // Guest.ini is there but could not be read, even after waiting for a
  // program that held it: the system's words (every key then has its
  // default); "" otherwise.
  rt::Text readError;

  // The text of a key ("" for a key the programs do not read).
  const rt::Text& operator[](const rt::Text& key) const;
  bool has(const rt::Text& key) const { return present.count(key) != 0; }
};

// How long the settings wait for a Guest.ini that another program holds open
// without sharing it (a copy tool, a sync client) before they take the defaults.
constexpr long long kHeldSettingsWaitMs = 5000;

// The values a settings file's reading gives (fileFound is left false).
SettingValues settingValuesOf(const rt::IniReader& ini);

// The values of the Guest.ini at iniPath, read once. A file held by another
// program is waited for up to heldWaitMilliseconds; one that still cannot be
// read, or is missing, gives the defaults.
SettingValues readSettingValues(const rt::Text& iniPath, long long heldWaitMilliseconds = kHeldSettingsWaitMs);

}  // namespace settings
