#include "settings/write_password_file.h"

#include "common/write_sealed_file.h"

namespace settings {

const char* const kPasswordFileName = "config.db";
const char* const kPasswordFileTemporaryName = "config.db.tmp";

rt::Text writePasswordFile(const rt::Text& programFolder, const rt::Bytes& sealed) {
  return common::writeSealedFile(programFolder, kPasswordFileName, sealed);
}

}  // namespace settings
