#include "runtime/escaped_controls.h"

namespace rt {

Text escapedControls(const Text& text) {
  static const char kHex[] = "0123456789abcdef";
  Text out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    out += '\\';
    switch (b) {
      case '\r': out += 'r'; break;
      case '\n': out += 'n'; break;
      case '\t': out += 't'; break;
      default:
        out += 'x';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace rt
