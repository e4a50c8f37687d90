#include <gtest/gtest.h>

#include "runtime/text.h"

using rt::Text;

TEST(Text, SplitKeepsInnerEmptyFieldsAndDropsTrailingOne) {
  struct Case {
    Text text, delimiter;
    std::vector<Text> parts;
  } cases[] = {
      {"a||b|", "|", {"a", "", "b"}},
      {"", "|", {}},
      {"|", "|", {""}},
      {"a|b", "|", {"a", "b"}},
      {"a,,", ",", {"a", ""}},
      // The delimiter's bytes inside a character are no delimiter.
      {"漏|x", "\x8F", {"漏|x"}},
      {"王|䶮|𠮷", "|", {"王", "䶮", "𠮷"}},
      {"ab", "ab", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::splitText(c.text, c.delimiter), c.parts);
  }
  EXPECT_EQ(rt::splitText("a|b|c", "|", 2), (std::vector<Text>{"a", "b"}));
}

TEST(Text, FindNeverMatchesInsideACharacter) {
  const Text text = "漏\x8F";  // 漏 is E6 BC 8F; then a lone 8F
  EXPECT_EQ(rt::findText(text, "\x8F"), 4);
  EXPECT_EQ(rt::findTextBackwards(text, "\x8F"), 4);
  EXPECT_EQ(rt::findText("漏", "\x8F"), -1);
  EXPECT_EQ(rt::findText("漏", "\xBC\x8F"), -1);
  EXPECT_EQ(rt::findText("a😊b😊", "😊", 3), 7);
  EXPECT_EQ(rt::findText("abcabc", "c", 4), 6);
  EXPECT_EQ(rt::findText("abcABC", "b", 1, true), 2);
  EXPECT_EQ(rt::findText("ABC", "b"), -1);
  EXPECT_EQ(rt::findText("ABC", "b", 1, true), 2);
  EXPECT_EQ(rt::findTextBackwards("a\\b\\c", "\\"), 4);
  EXPECT_EQ(rt::findText("", "x"), -1);
}

TEST(Text, ReplaceHonoursCaseStartAndCount) {
  EXPECT_EQ(rt::replaceText("a;b；c|d", ";", "", 1, -1, true), "ab；c|d");
  EXPECT_EQ(rt::replaceText("aXax", "x", "-"), "a-a-");               // case-insensitive by default
  EXPECT_EQ(rt::replaceText("aXax", "x", "-", 1, -1, true), "aXa-");
  EXPECT_EQ(rt::replaceText("xxxx", "x", "y", 2, 2, true), "xyyx");
  EXPECT_EQ(rt::replaceText("漏\x8F", "\x8F", "b", 1, -1, true), "漏b");
}

TEST(Text, PartsAndConversions) {
  EXPECT_EQ(rt::leftText("abc", 10), "abc");
  EXPECT_EQ(rt::leftText("abc", 0), "");
  EXPECT_EQ(rt::midText("abc", 4, 1), "");
  EXPECT_EQ(rt::midText("abc", 2, 5), "bc");
  EXPECT_EQ(rt::rightText("abc", 2), "bc");
  EXPECT_EQ(rt::blankText(3), "   ");
  EXPECT_EQ(rt::blankText(0), "");
  EXPECT_EQ(rt::characterText(0), "");
  EXPECT_EQ(rt::characterText(65), "A");
  EXPECT_EQ(rt::characterText(0x4DAE), "䶮");
  EXPECT_EQ(rt::characterText(0x20BB7), "𠮷");
  EXPECT_EQ(rt::characterText(0xD800), "");

  // Cuts never split a character: one cut in two is left out whole.
  const Text name = "王䶮𠮷";  // 3 + 3 + 4 bytes
  EXPECT_EQ(rt::leftText(name, 5), "王");
  EXPECT_EQ(rt::leftText(name, 6), "王䶮");
  EXPECT_EQ(rt::rightText(name, 5), "𠮷");
  EXPECT_EQ(rt::rightText(name, 7), "䶮𠮷");
  EXPECT_EQ(rt::midText(name, 2, 8), "䶮");
  EXPECT_EQ(rt::midText(name, 4, 7), "䶮𠮷");
  EXPECT_EQ(rt::characterCount(name), 3);
  EXPECT_EQ(rt::characterCount("a\xFF"), 2);
  EXPECT_EQ(rt::characterEnd(name, 3), 6u);

  struct IntCase { Text text; int value; } ints[] = {
      {"", 0}, {"465", 465}, {"25abc", 25}, {"abc25", 0}, {"  -7", -7}, {"+12", 12}, {"99999999999", 2147483647}};
  for (const auto& c : ints) EXPECT_EQ(rt::toInteger(c.text), c.value) << c.text;

  EXPECT_EQ(rt::toText(-5), "-5");
  EXPECT_EQ(rt::toText(0.1), "0.1");
  EXPECT_EQ(rt::toText(1.0 / 3.0), "0.3333333333333");
  EXPECT_EQ(rt::textOfBytes(rt::Bytes{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(rt::toBytes(std::int32_t{0x01020304}), (rt::Bytes{4, 3, 2, 1}));
  EXPECT_EQ(rt::zeroBytes(-1).size(), 0u);
  EXPECT_EQ(rt::leftBytes(rt::Bytes{1, 2, 3}, 2), (rt::Bytes{1, 2}));
}
