#include <windows.h>

#include "runtime/system_error_text.h"
#include "runtime/text_encoding.h"

namespace rt {

Text systemErrorText(unsigned long code) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer / sizeof buffer[0], nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  if (!n) return "错误代码 " + toText(static_cast<int>(code));
  // The words go into sentences of their own ("无法替换 Guest.ini：拒绝访问。"):
  // the system's full stop would double the sentence's.
  Text words = textOfWide(buffer, n);
  for (const Text& stop : {Text("。"), Text(".")})
    if (words.size() > stop.size() && words.compare(words.size() - stop.size(), stop.size(), stop) == 0)
      words.resize(words.size() - stop.size());
  return words;
}

}  // namespace rt
