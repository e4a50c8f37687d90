// Writing a sealed file of inc (inc\config.db, inc\notify.db: password_file.h)
// so that neither a failed save nor a power cut leaves a broken file: the new
// content goes to a temporary file in inc, flushed to the disk, which then
// replaces the file in one step, keeping what was set on it (rt::replaceFile).
#pragma once
#include "runtime/text.h"

namespace common {

// How long a save waits for a program that holds the file it replaces (a
// copy tool, a sync client, msgboard reading it): as long as msgboard waits
// for a Guest.ini that is held.
constexpr long long kHeldFileWaitMilliseconds = 5000;

// The temporary file's name in inc while fileName is written.
rt::Text sealedTemporaryName(const rt::Text& fileName);

// Writes the sealed bytes as <programFolder>/inc/<fileName> (separator of the
// platform), creating inc when it is missing. "" when the file holds the
// bytes, otherwise the reason it could not be written; the old file, if
// any, is then left as it was and no temporary file stays behind.
rt::Text writeSealedFile(const rt::Text& programFolder, const rt::Text& fileName, const rt::Bytes& sealed);

}  // namespace common
