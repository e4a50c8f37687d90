// Saving the window's settings, every file or none: the changed values into
// Guest.ini (the rest of the file as it is at this moment; a missing one from
// the sample), a newly typed password into inc\config.db as pwdseal.exe
// writes it, and other sealed files of inc (the robots' inc\notify.db).
//
// In three steps: every file to write is checked first (its folder takes a new
// file; it is no folder, not read-only, not refused; a program that holds it
// open is waited for a few seconds), then every new content goes to a
// temporary file beside its file, flushed to the disk, and only then does
// each replace its file (rt::replaceFile: what was set on the file stays). A
// check or a temporary file that fails leaves every file as it was.
#pragma once
#include <vector>

#include "common/write_sealed_file.h"
#include "runtime/ini.h"
#include "runtime/text.h"

namespace settings {

// Another sealed file of inc, by its name there ("notify.db").
struct SealedIncFile {
  rt::Text name;
  rt::Bytes sealed;  // the new bytes; empty: the file is removed
};

struct SaveRequest {
  rt::Text programFolder;
  std::vector<rt::IniValue> values;  // only the changed ones
  rt::Bytes sealedPassword;          // inc\config.db's new bytes; empty: the file is left alone
  std::vector<SealedIncFile> otherIncFiles;
  // How long a file that another program holds open is waited for.
  long long heldWaitMilliseconds = common::kHeldFileWaitMilliseconds;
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

enum class SaveResult {
  Saved,         // every file holds what was asked (or nothing had to change)
  NotWritable,   // a folder takes no new file; nothing was written
  FileInTheWay,  // a file is read-only, a folder, or the system refuses to replace it; nothing was written
  FileHeld,      // another program held a file open for the whole wait; nothing was written
  NotWritten,    // a file could not be read, or a temporary file not written; nothing was written
  NotHeld,       // Guest.ini's encoding cannot hold a value (never written as "?"); nothing was written
  PartlySaved,   // a replace failed after others were done: the message says which files hold what
};

struct SaveOutcome {
  SaveResult result = SaveResult::Saved;
  rt::Text message;  // for the operator: what, which file, what to do, what was kept; "" when saved
};

SaveOutcome saveSettings(const SaveRequest& request);

}  // namespace settings
