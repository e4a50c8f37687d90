// Writing inc\config.db as pwdseal.exe writes it: sealed (common/password_file.h),
// in one step through a temporary file in inc (common/write_sealed_file.h).
#pragma once
#include "runtime/text.h"

namespace settings {

// inc\config.db's name in inc.
extern const char* const kPasswordFileName;
// Name of the temporary file in inc while a save runs.
extern const char* const kPasswordFileTemporaryName;

// Writes the sealed bytes as <programFolder>/inc/config.db (separator of the
// platform), creating inc when it is missing. Returns "" when the file holds
// the bytes, otherwise the reason it could not be written; the old file,
// if any, is then left as it was and no temporary file stays behind.
rt::Text writePasswordFile(const rt::Text& programFolder, const rt::Bytes& sealed);

}  // namespace settings
