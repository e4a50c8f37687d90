#include <windows.h>

#include "runtime/system_error_text.h"

namespace rt {

Text systemErrorText(unsigned long code) {
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                           sizeof buffer, nullptr);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) --n;
  return n ? Text(buffer, n) : "错误代码 " + toText(static_cast<int>(code));
}

}  // namespace rt
