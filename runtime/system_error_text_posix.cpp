#include <cstring>

#include "runtime/system_error_text.h"

namespace rt {

Text systemErrorText(unsigned long code) {
  const char* text = std::strerror(static_cast<int>(code));
  return text && *text ? Text(text) : "错误代码 " + toText(static_cast<int>(code));
}

}  // namespace rt
