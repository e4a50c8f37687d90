#include "settings/write_password_file.h"

#include "runtime/files.h"

namespace settings {

const char* const kPasswordFileTemporaryName = "config.db.tmp";

rt::Text writePasswordFile(const rt::Text& programFolder, const rt::Bytes& sealed) {
  return writeSealedFile(programFolder, "config.db", sealed);
}

rt::Text writeSealedFile(const rt::Text& programFolder, const rt::Text& fileName, const rt::Bytes& sealed) {
  const rt::Text separator = rt::pathSeparator();
  const rt::Text folder = programFolder + separator + "inc";
  const rt::Text temporary = folder + separator + fileName + ".tmp";
  const rt::Text target = folder + separator + fileName;

  if (!rt::folderExists(folder) && !rt::createFolder(folder)) {
    const rt::Text why = rt::lastFileErrorText();
    // Another program may have made it in the meantime.
    if (!rt::folderExists(folder)) return "无法创建文件夹 " + folder + "：" + why;
  }
  if (!rt::writeFile(temporary, sealed)) {
    const rt::Text why = rt::lastFileErrorText();
    rt::deleteFile(temporary);
    return "无法写入临时文件 " + temporary + "：" + why;
  }
  if (!rt::replaceFile(temporary, target)) {
    const rt::Text why = rt::lastFileErrorText();
    rt::deleteFile(temporary);
    return "无法替换 " + target + "：" + why;
  }
  return rt::Text();
}

}  // namespace settings
