// Guest.ini.sample as the package holds it (UTF-8 with a byte order mark, so
// that Notepad reads it right on any language setting; CR LF): where a missing
// Guest.ini starts from, so that the saved file carries the sample's comments.
#pragma once
#include "runtime/text.h"
#include "settings/setting_values.h"

namespace settings {

const rt::Bytes& guestIniSample();

// The sample's values, as a Guest.ini made from it holds them (fileFound
// false: there is no such file yet).
SettingValues guestIniSampleValues();

}  // namespace settings
