// Writing inc\config.db (and the other sealed files of inc) so that a failed
// save never leaves a broken file: the new content goes to a temporary file in
// inc first, which then replaces the file in one step.
#pragma once
#include "runtime/text.h"

namespace settings {

// Name of the temporary file in inc while a save runs.
extern const char* const kPasswordFileTemporaryName;

// Writes the sealed bytes as <programFolder>/inc/config.db (separator of the
// platform), creating inc when it is missing. Returns "" when the file holds
// the bytes, otherwise the reason it could not be written; the old file,
// if any, is then left as it was and no temporary file stays behind.
rt::Text writePasswordFile(const rt::Text& programFolder, const rt::Bytes& sealed);

// The same for another sealed file of inc (inc\notify.db): fileName in inc,
// by way of fileName + ".tmp".
rt::Text writeSealedFile(const rt::Text& programFolder, const rt::Text& fileName, const rt::Bytes& sealed);

}  // namespace settings
