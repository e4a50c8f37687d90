#include "mail/base64.h"

namespace mail {

// The same output as CryptBinaryToStringA with CRYPT_STRING_BASE64 on Windows.
void appendBase64(const std::uint8_t* data, std::size_t size, bool lineBreaks, rt::Text* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t n = size;
  if (n == 0) return;
  const std::size_t chars = (n + 2) / 3 * 4;
  // All the room at once: no growing copy of a secret's characters is left.
  out->reserve(out->size() + chars + (lineBreaks ? (chars + 63) / 64 * 2 : 0));
  std::size_t column = 0;
  auto put = [&](char c) {
    *out += c;
    if (lineBreaks && ++column == 64) {
      *out += "\r\n";
      column = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
    put(kAlphabet[v >> 18 & 63]);
    put(kAlphabet[v >> 12 & 63]);
    put(kAlphabet[v >> 6 & 63]);
    put(kAlphabet[v & 63]);
  }
  if (i < n) {
    unsigned v = unsigned(data[i]) << 16 | (i + 1 < n ? unsigned(data[i + 1]) << 8 : 0u);
    put(kAlphabet[v >> 18 & 63]);
    put(kAlphabet[v >> 12 & 63]);
    put(i + 1 < n ? kAlphabet[v >> 6 & 63] : '=');
    put('=');
  }
  if (lineBreaks && column != 0) *out += "\r\n";
}

}  // namespace mail
