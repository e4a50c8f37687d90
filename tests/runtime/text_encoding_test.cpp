// The programs' UTF-8 texts to and from UTF-16, GBK and GB 18030, and which
// bytes count as UTF-8. Expected bytes are written out here, not made by the
// code under test.
#include <gtest/gtest.h>

#include "runtime/text_encoding.h"

TEST(TextEncoding, Utf8RoundTripsThroughUtf16) {
  const struct {
    const char16_t* utf16;
    const char* utf8;
  } cases[] = {
      {u"", u8""},
      {u"lastTime=2024-03-10 12:00:30", u8"lastTime=2024-03-10 12:00:30"},
      {u"网吧Q群；喆镕堃珺…", u8"网吧Q群；喆镕堃珺…"},
      {u"王䶮𠮷 耳机没有声音😊 안녕하세요 👨‍👩‍👧", u8"王䶮𠮷 耳机没有声音😊 안녕하세요 👨‍👩‍👧"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(rt::utf8FromUtf16(c.utf16), c.utf8);
    EXPECT_EQ(rt::utf16FromUtf8(c.utf8), c.utf16);
  }
  EXPECT_EQ(rt::utf8FromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(rt::utf8FromUtf16(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // a lone surrogate
}

TEST(TextEncoding, GbkHoldsWhatItHoldsAndNothingComesOutAsAQuestionMark) {
  const struct {
    const char* utf8;
    const char* gbk;  // nullptr: GBK lacks a character of it
  } cases[] = {
      {"", ""},
      {"lastTime=2024-03-10 12:00:30", "lastTime=2024-03-10 12:00:30"},
      {"星光网吧", "\xD0\xC7\xB9\xE2\xCD\xF8\xB0\xC9"},
      {"喆堃", "\x86\xB4\x88\xD2"},  // GBK, not GB2312
      {"€", "\x80"},                 // code page 936's one single-byte character above ASCII
      {"耳机没有声音😊", nullptr},  // an emoji
      {"王䶮", nullptr},            // CJK Extension A
      {"𠮷", nullptr},              // CJK Extension B
      {"안녕하세요", nullptr},      // Korean
      {"a\u0E01c", nullptr},        // Thai
      {"caf\u00E9", "caf\xA8\xA6"},  // é is in GBK
      {"caf\u00E4", nullptr},        // ä is not: never the best fit "a"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    rt::Text gbk = "left over";
    EXPECT_EQ(rt::gbkFromUtf8(c.utf8, &gbk), c.gbk != nullptr);
    EXPECT_EQ(gbk, c.gbk ? c.gbk : "");
    EXPECT_EQ(rt::fitsGbk(c.utf8), c.gbk != nullptr);
    const std::u16string units = rt::utf16FromUtf8(c.utf8);
    rt::Text secret = "left over";
    EXPECT_EQ(rt::gbkFromUtf16(units.data(), units.size(), &secret), c.gbk != nullptr);
    EXPECT_EQ(secret, c.gbk ? c.gbk : "");
  }
}

TEST(TextEncoding, Gb18030ReadsEveryGbkAndFourByteCharacter) {
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xD0\xC7\xB9\xE2\xCD\xF8\xB0\xC9", "星光网吧"},
      {"\x86\xB4\x88\xD2", "喆堃"},
      {"\xCD\xF5\x81\x30\x8A\x31", "王ä"},  // ä (U+00E4): four bytes
      {"\x95\x34\xB2\x35", "𠮷"},            // U+20BB7: a plane beyond the first
      {"\x94\x39\xFD\x36", "😊"},            // U+1F60A
      {"\x81\x30\x81\x30", "\u0080"},        // the first four-byte sequence
      {"\x84\x31\xA4\x39", "\uFFFF"},        // the last one of the first plane
      {"\x81\x36\xB3\x31", "\u20AB"},        // a four-byte character between two-byte ones
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(rt::utf8FromGb18030(c.bytes), c.utf8);
  }
  // Bytes that are no character still give UTF-8, and the rest stays.
  const rt::Text odd = rt::utf8FromGb18030("a\xFF\x81");
  EXPECT_TRUE(rt::isUtf8(odd));
  EXPECT_EQ(odd.rfind("a", 0), 0u);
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
    EXPECT_EQ(rt::isUtf8(rt::validUtf8(c.bytes)), true);
    if (c.utf8) {
      EXPECT_EQ(rt::validUtf8(c.bytes), c.bytes);
    }
  }
  const char cut[] = "\xE6\x98";
  EXPECT_EQ(rt::utf16FromUtf8(cut, 2), u"\uFFFD\uFFFD");
  EXPECT_EQ(rt::validUtf8("a\xC1\xAA" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}
