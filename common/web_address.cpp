#include "common/web_address.h"

namespace common {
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

bool isAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A host name, optionally with a port, then the end or "/", "?", "#": labels
// of letters, digits, "-" and non-ASCII characters, separated by single dots,
// at least two labels (so "localhost" or a bare word is no address).
bool startsWithHost(const rt::Text& text) {
  std::size_t i = 0, labels = 0, labelLength = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (isAsciiLetterOrDigit(c) || c == '-' || c >= 0x80) {
      ++labelLength;
    } else if (c == '.') {
      if (labelLength == 0) return false;
      ++labels;
      labelLength = 0;
    } else {
      break;
    }
  }
  if (labelLength == 0 || labels == 0) return false;
  if (i < text.size() && text[i] == ':') {
    std::size_t digits = 0;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
    if (digits == 0 || digits > 5) return false;
  }
  return i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#';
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

rt::Text webAddressToOpen(const rt::Text& setting) {
  if (isWebAddress(setting)) return setting;
  if (!startsWithHost(setting)) return rt::Text();
  const rt::Text address = "http://" + setting;
  return isWebAddress(address) ? address : rt::Text();
}

}  // namespace common
