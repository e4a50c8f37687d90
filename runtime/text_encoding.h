// GBK texts to and from the Unicode forms that files may be saved in
// (UTF-8, UTF-16 little-endian). GBK here is Windows code page 936.
#pragma once
#include <string>

#include "runtime/text.h"

namespace rt {

// GBK -> UTF-16. A byte sequence that is no GBK character gives U+FFFD.
std::u16string utf16FromGbk(const Text& text);
// UTF-16 -> GBK. A character GBK lacks gives "?" for each of its UTF-16 units
// (as Windows does).
Text gbkFromUtf16(const std::u16string& text);

// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool isUtf8(const char* bytes, std::size_t size);
// UTF-8 -> UTF-16; an ill-formed sequence gives U+FFFD.
std::u16string utf16FromUtf8(const char* bytes, std::size_t size);
std::string utf8FromUtf16(const std::u16string& text);

}  // namespace rt
