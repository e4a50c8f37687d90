#include "runtime/text_encoding.h"

namespace rt {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at bytes[i] and its code point;
// 0 when the bytes there are no such sequence.
std::size_t decodeUtf8(const unsigned char* b, std::size_t size, std::size_t i, char32_t& out) {
  const unsigned char c = b[i];
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0F;
    if (c == 0xE0) low = 0xA0;        // overlong
    else if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07;
    if (c == 0xF0) low = 0x90;        // overlong
    else if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (size - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char t = b[i + k];
    if (k == 1 ? (t < low || t > high) : (t < 0x80 || t > 0xBF)) return 0;
    value = (value << 6) | (t & 0x3F);
  }
  out = value;
  return length;
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

bool isUtf8(const Text& text) { return isUtf8(text.data(), text.size()); }

Text validUtf8(const Text& text) {
  if (isUtf8(text)) return text;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  Text out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = decodeUtf8(b, text.size(), i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::u16string utf16FromUtf8(const Text& text) { return utf16FromUtf8(text.data(), text.size()); }

bool isUtf8(const char* bytes, std::size_t size) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size;) {
    char32_t c;
    const std::size_t n = decodeUtf8(b, size, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u16string utf16FromUtf8(const char* bytes, std::size_t size) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size;) {
    char32_t c;
    std::size_t n = decodeUtf8(b, size, i, c);
    if (n == 0) {
      c = kReplacement;
      n = 1;
    }
    appendUtf16(out, c);
    i += n;
  }
  return out;
}

Text utf8FromUtf16(const std::u16string& text) { return utf8FromUtf16(text.data(), text.size()); }

Text utf8FromUtf16(const char16_t* text, std::size_t size) {
  std::string out;
  out.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // a lone surrogate
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool fitsGbk(const Text& text) {
  Text gbk;
  return gbkFromUtf8(text, &gbk);
}

Text utf8FromGb18030(const Text& bytes) { return utf8FromGb18030(bytes.data(), bytes.size()); }

}  // namespace rt
