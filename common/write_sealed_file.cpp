#include "common/write_sealed_file.h"

#include "runtime/files.h"

namespace common {

rt::Text sealedTemporaryName(const rt::Text& fileName) { return fileName + ".tmp"; }

rt::Text writeSealedFile(const rt::Text& programFolder, const rt::Text& fileName, const rt::Bytes& sealed) {
  const rt::Text separator = rt::pathSeparator();
  const rt::Text folder = programFolder + separator + "inc";
  if (!rt::folderExists(folder) && !rt::createFolder(folder)) {
    const rt::Text why = rt::lastFileErrorText();
    // Another program may have made it in the meantime.
    if (!rt::folderExists(folder)) return "无法创建文件夹 " + folder + "：" + why;
  }
  return rt::writeFileReplacing(folder + separator + fileName, folder + separator + sealedTemporaryName(fileName), sealed,
                                kHeldFileWaitMilliseconds);
}

}  // namespace common
