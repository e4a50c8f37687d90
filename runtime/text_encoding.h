// The programs' texts are UTF-8 (text.h). These are the other forms a text
// takes where it leaves them: UTF-16 (Windows' own calls, files saved as
// "Unicode"), GBK (Windows code page 936: files and peers made for it, the
// password file, mails that GBK holds whole) and GB 18030 (code page 54936:
// how a GBK file is read, so that every character it can hold is read).
//
// No conversion here ever puts "?" in place of a character: one that the
// target lacks makes the conversion fail (false), and bytes that are no
// character of the source give U+FFFD.
#pragma once
#include <string>

#include "runtime/text.h"

namespace rt {

// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool isUtf8(const char* bytes, std::size_t size);
bool isUtf8(const Text& text);
// The text with every ill-formed sequence replaced by U+FFFD.
Text validUtf8(const Text& text);

// UTF-8 -> UTF-16; an ill-formed sequence gives U+FFFD.
std::u16string utf16FromUtf8(const char* bytes, std::size_t size);
std::u16string utf16FromUtf8(const Text& text);
// UTF-16 -> UTF-8; a lone surrogate gives U+FFFD.
Text utf8FromUtf16(const char16_t* units, std::size_t size);
Text utf8FromUtf16(const std::u16string& text);

// UTF-8 -> GBK (code page 936, 0x80 the euro sign as Windows has it). False,
// with *gbk empty, when the text holds a character that GBK lacks (an emoji,
// a character of CJK Extension A or B, Korean, Tibetan ...).
bool gbkFromUtf8(const Text& text, Text* gbk);
// True when GBK holds every character of the text.
bool fitsGbk(const Text& text);
// The same from UTF-16 units straight into *gbk, for secrets: no other copy
// of the text is made on the way (*gbk is wiped first; the caller wipes it).
bool gbkFromUtf16(const char16_t* units, std::size_t size, Text* gbk);

// GB 18030 (GBK's one- and two-byte characters and GB 18030's four-byte ones)
// -> UTF-8: every character of a GBK or GB 18030 file; a byte sequence that
// is none gives U+FFFD.
Text utf8FromGb18030(const char* bytes, std::size_t size);
Text utf8FromGb18030(const Text& bytes);

#ifdef _WIN32
// The forms of Windows' ...W calls (wchar_t is a UTF-16 unit there).
std::wstring wideText(const Text& text);
Text textOfWide(const wchar_t* units, std::size_t size);
Text textOfWide(const wchar_t* zeroTerminated);
Text textOfWide(const std::wstring& text);
#endif

}  // namespace rt
