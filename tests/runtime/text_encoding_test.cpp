// GBK to and from UTF-8 and UTF-16, and which bytes count as UTF-8.
#include <gtest/gtest.h>

#include "runtime/text_encoding.h"

TEST(TextEncoding, GbkRoundTripsThroughUtf16AndUtf8) {
  const struct {
    const char* gbk;
    const char16_t* utf16;
    const char* utf8;
  } cases[] = {
      {"", u"", u8""},
      {"lastTime=2024-03-10 12:00:30", u"lastTime=2024-03-10 12:00:30", u8"lastTime=2024-03-10 12:00:30"},
      {"网吧Q群；喆镕堃珺…", u"网吧Q群；喆镕堃珺…", u8"网吧Q群；喆镕堃珺…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(rt::utf16FromGbk(c.gbk), c.utf16);
    EXPECT_EQ(rt::gbkFromUtf16(c.utf16), c.gbk);
    EXPECT_EQ(rt::utf8FromUtf16(c.utf16), c.utf8);
    EXPECT_EQ(rt::utf16FromUtf8(c.utf8, std::char_traits<char>::length(c.utf8)), c.utf16);
  }
}

TEST(TextEncoding, CharactersGbkLacksBecomeQuestionMarks) {
  // An emoji (two UTF-16 units) and a Thai letter.
  EXPECT_EQ(rt::gbkFromUtf16(u"a\U0001F600b\u0E01c"), "a??b?c");
  EXPECT_EQ(rt::utf8FromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(rt::utf8FromUtf16(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // a lone surrogate
}

TEST(TextEncoding, OnlyWellFormedUtf8CountsAsUtf8) {
  const struct {
    const char* bytes;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {u8"星光网吧", true},
      {"\xF0\x9F\x98\x80", true},              // U+1F600
      {"\xF4\x8F\xBF\xBF", true},              // U+10FFFF
      {"\xD0\xC7\xB9\xE2", false},             // 星光 in GBK
      {"\xC1\xAA\xCD\xA8", false},             // 联通 in GBK
      {"\xC0\xAF", false},                     // overlong "/"
      {"\xE0\x80\xAF", false},                 // overlong
      {"\xED\xA0\x80", false},                 // a surrogate
      {"\xF4\x90\x80\x80", false},             // above U+10FFFF
      {"\xE6\x98", false},                     // cut short
      {"\x80", false},                         // a lone continuation byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(rt::isUtf8(c.bytes, std::char_traits<char>::length(c.bytes)), c.utf8);
  }
  const char cut[] = "\xE6\x98";
  EXPECT_EQ(rt::utf16FromUtf8(cut, 2), u"\uFFFD\uFFFD");
}
