#include "runtime/text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace rt {
namespace {

// Byte offset of the next character boundary after i.
std::size_t nextBoundary(const Text& s, std::size_t i) { return characterEnd(s, i); }

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The start of the character that holds byte offset i (i itself when it
// starts one, or when it is a byte of no well-formed sequence).
std::size_t characterStart(const Text& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  std::size_t start = i;
  for (int back = 0; back < 3 && start > 0 && isContinuation(static_cast<unsigned char>(s[start])); ++back) --start;
  return characterEnd(s, start) > i ? start : i;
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

std::size_t characterEnd(const Text& text, std::size_t i) {
  if (i >= text.size()) return text.size();
  const unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
  if (length > text.size() - i) return i + 1;
  for (std::size_t k = 1; k < length; ++k)
    if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return i + 1;
  return i + length;
}

int characterCount(const Text& text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); i = characterEnd(text, i)) ++count;
  return count;
}

int textLength(const Text& text) { return static_cast<int>(text.size()); }

// The bytes [begin, end) with begin moved forward and end moved back to
// character boundaries.
Text wholeCharacters(const Text& text, std::size_t begin, std::size_t end) {
  if (end > text.size()) end = text.size();
  const std::size_t b = characterStart(text, begin) == begin ? begin : characterEnd(text, characterStart(text, begin));
  const std::size_t e = characterStart(text, end);
  return b < e ? text.substr(b, e - b) : Text();
}

Text leftText(const Text& text, int n) {
  if (n <= 0) return Text();
  return wholeCharacters(text, 0, static_cast<std::size_t>(n));
}

Text rightText(const Text& text, int n) {
  if (n <= 0) return Text();
  if (static_cast<std::size_t>(n) >= text.size()) return text;
  return wholeCharacters(text, text.size() - static_cast<std::size_t>(n), text.size());
}

Text midText(const Text& text, int start, int n) {
  if (n <= 0 || start < 1 || static_cast<std::size_t>(start) > text.size()) return Text();
  const std::size_t begin = static_cast<std::size_t>(start - 1);
  const std::size_t size = static_cast<std::size_t>(n);
  return wholeCharacters(text, begin, size > text.size() - begin ? text.size() : begin + size);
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
  if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return Text();
  const auto c = static_cast<unsigned>(code);
  Text out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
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
