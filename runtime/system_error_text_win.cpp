#include <windows.h>

#include "runtime/system_error_text.h"
#include "runtime/text_encoding.h"

namespace rt {

Text systemErrorText(unsigned long code) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer / sizeof buffer[0], nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  return n ? textOfWide(buffer, n) : "错误代码 " + toText(static_cast<int>(code));
}

}  // namespace rt
