// Settings files (Windows profile files in the ANSI code page).
#pragma once
#include "runtime/text.h"

namespace rt {

// One profile read into a 10240-byte buffer. Leading bytes up to 0x20 are cut
// from file, section and key; if one is then empty the result is "".
Text readIni(const Text& file, const Text& section, const Text& key, const Text& defaultValue = "");
// value == nullptr deletes the key; key == nullptr deletes the section.
bool writeIni(const Text& file, const Text& section, const char* key, const char* value);

}  // namespace rt
