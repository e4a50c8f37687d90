// What the settings window edits: every key of Guest.ini that the programs
// read (lastTime aside: msgboard keeps it), each with its label and what it
// is for, and the values as the window holds them.
#pragma once
#include <map>
#include <vector>

#include "runtime/ini.h"
#include "runtime/text.h"

namespace configtool {

struct SettingField {
  const char* section;
  const char* key;
  const char* defaultValue;  // what the programs take when the key is missing
  const char* label;         // the window's label
  const char* purpose;       // what it is for, shown while it has the focus
};

// In the sample's order.
const std::vector<SettingField>& settingFields();
const SettingField& settingField(const rt::Text& key);

// The values by key. ssl and isSendimg as the programs take them: "1" or "0";
// every other key as the file holds it.
struct SettingValues {
  std::map<rt::Text, rt::Text> values;
  std::map<rt::Text, bool> fitsGbk;  // false: the file's value holds a character GBK lacks
  bool fileFound = false;
  rt::IniEncoding encoding = rt::IniEncoding::Gbk;

  const rt::Text& operator[](const rt::Text& key) const;
};

// The values of the Guest.ini at iniPath (defaults when it is missing).
SettingValues readSettingValues(const rt::Text& iniPath);

// The keys whose value differs between the two, as values to write.
std::vector<rt::IniValue> changedValues(const SettingValues& loaded, const std::map<rt::Text, rt::Text>& now);

}  // namespace configtool
