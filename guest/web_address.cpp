#include "guest/web_address.h"

namespace guest {
namespace {

bool startsWithIgnoringCase(const rt::Text& text, const char* prefix, std::size_t n) {
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool isWebAddress(const rt::Text& address) {
  std::size_t scheme = 0;
  if (startsWithIgnoringCase(address, "http://", 7)) scheme = 7;
  else if (startsWithIgnoringCase(address, "https://", 8)) scheme = 8;
  if (scheme == 0 || address.size() == scheme) return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

}  // namespace guest
