#include "runtime/text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace rt {
namespace {

// Byte offset of the next character boundary after i.
std::size_t nextBoundary(const Text& s, std::size_t i) {
  if (isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) return i + 2;
  return i + 1;
}

bool matchesAt(const Text& s, std::size_t i, const Text& sought, bool ignoreCase) {
  if (sought.size() > s.size() - i) return false;
  for (std::size_t k = 0; k < sought.size(); ++k) {
    unsigned char a = static_cast<unsigned char>(s[i + k]);
    unsigned char b = static_cast<unsigned char>(sought[k]);
    if (a == b) continue;
    if (!ignoreCase || a >= 0x80 || b >= 0x80) return false;
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

int textLength(const Text& text) { return static_cast<int>(text.size()); }

Text leftText(const Text& text, int n) {
  if (n <= 0) return Text();
  return text.substr(0, static_cast<std::size_t>(n));
}

Text rightText(const Text& text, int n) {
  if (n <= 0) return Text();
  if (static_cast<std::size_t>(n) >= text.size()) return text;
  return text.substr(text.size() - static_cast<std::size_t>(n));
}

Text midText(const Text& text, int start, int n) {
  if (n <= 0 || start < 1 || static_cast<std::size_t>(start) > text.size()) return Text();
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n));
}

int findText(const Text& text, const Text& sought, int start, bool ignoreCase) {
  if (sought.empty() || text.empty()) return -1;
  if (start < 1) start = 1;
  for (std::size_t i = 0; i < text.size(); i = nextBoundary(text, i)) {
    if (i + 1 < static_cast<std::size_t>(start)) continue;
    if (matchesAt(text, i, sought, ignoreCase)) return static_cast<int>(i) + 1;
  }
  return -1;
}

int findTextBackwards(const Text& text, const Text& sought, int start, bool ignoreCase) {
  if (sought.empty() || text.empty()) return -1;
  int last = -1;
  for (std::size_t i = 0; i < text.size(); i = nextBoundary(text, i)) {
    if (start >= 1 && i + 1 > static_cast<std::size_t>(start)) break;
    if (matchesAt(text, i, sought, ignoreCase)) last = static_cast<int>(i) + 1;
  }
  return last;
}

Text replaceText(const Text& text, const Text& old, const Text& replacement, int start, int count,
                 bool caseSensitive) {
  if (old.empty() || count == 0) return text;
  if (start < 1) start = 1;
  Text out;
  out.reserve(text.size());
  int done = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 1 >= static_cast<std::size_t>(start) && (count < 0 || done < count) &&
        matchesAt(text, i, old, !caseSensitive)) {
      out += replacement;
      i += old.size();
      ++done;
      continue;
    }
    std::size_t next = nextBoundary(text, i);
    out.append(text, i, next - i);
    i = next;
  }
  return out;
}

std::vector<Text> splitText(const Text& text, const Text& delimiter, int mostParts) {
  std::vector<Text> parts;
  if (text.empty() || mostParts == 0) return parts;
  if (delimiter.empty()) {
    parts.push_back(text);
    return parts;
  }
  std::size_t fieldStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (matchesAt(text, i, delimiter, false)) {
      parts.push_back(text.substr(fieldStart, i - fieldStart));
      if (mostParts > 0 && static_cast<int>(parts.size()) >= mostParts) return parts;
      i += delimiter.size();
      fieldStart = i;
      continue;
    }
    i = nextBoundary(text, i);
  }
  if (fieldStart < text.size()) parts.push_back(text.substr(fieldStart));
  return parts;
}

Text blankText(int n) { return n < 1 ? Text() : Text(static_cast<std::size_t>(n), ' '); }

Text characterText(int code) {
  if ((code & 0xFF) == 0) return Text();
  return Text(1, static_cast<char>(code & 0xFF));
}

int toInteger(const Text& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0x80000000LL) value = 0x80000000LL;  // saturate like the C library
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}

Text toText(int value) { return std::to_string(value); }

Text toText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.13g", value);
  return buffer;
}

Text textOfBytes(const Bytes& bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return Text(reinterpret_cast<const char*>(bytes.data()), n);
}

Bytes toBytes(const Text& text) { return Bytes(text.begin(), text.end()); }

Bytes toBytes(std::int32_t value) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

Bytes leftBytes(const Bytes& bytes, int n) {
  if (n <= 0) return Bytes();
  if (static_cast<std::size_t>(n) >= bytes.size()) return bytes;
  return Bytes(bytes.begin(), bytes.begin() + n);
}

Bytes zeroBytes(int n) { return n <= 0 ? Bytes() : Bytes(static_cast<std::size_t>(n), 0); }

}  // namespace rt
