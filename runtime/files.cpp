#include "runtime/files.h"

namespace rt {

Text replaceFailureText(const Text& path, long long heldWaitMilliseconds) {
  if (lastFileErrorWasHeld())
    return "另一个程序正打开着 " + path + "，等了 " + toText(static_cast<int>((heldWaitMilliseconds + 999) / 1000)) +
           " 秒仍没有放开";
  return "无法替换 " + path + "：" + lastFileErrorText();
}

Text writeFileReplacing(const Text& path, const Text& temporary, const Bytes& content, long long heldWaitMilliseconds) {
  if (!writeFileFlushed(temporary, content)) {
    const Text why = lastFileErrorText();
    deleteFile(temporary);
    return "无法写入临时文件 " + temporary + "：" + why;
  }
  if (replaceFileWhenFree(temporary, path, heldWaitMilliseconds)) return Text();
  const Text why = replaceFailureText(path, heldWaitMilliseconds);
  deleteFile(temporary);
  return why;
}

}  // namespace rt
