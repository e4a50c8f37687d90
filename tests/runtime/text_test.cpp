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
      // 0x7C is the second byte of this GBK character; it is no delimiter there.
      {"\x81\x7C|x", "|", {"\x81\x7C", "x"}},
      {"ab", "ab", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::splitText(c.text, c.delimiter), c.parts);
  }
  EXPECT_EQ(rt::splitText("a|b|c", "|", 2), (std::vector<Text>{"a", "b"}));
}

TEST(Text, FindNeverMatchesTheSecondByteOfADoubleByteCharacter) {
  const Text text = "\xB1\x41" "A";  // a GBK character whose second byte is 'A', then 'A'
  EXPECT_EQ(rt::findText(text, "A"), 3);
  EXPECT_EQ(rt::findTextBackwards(text, "A"), 3);
  EXPECT_EQ(rt::findText("\xB1\x41", "A"), -1);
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
  EXPECT_EQ(rt::replaceText("\xB1\x41" "A", "A", "b", 1, -1, true), "\xB1\x41" "b");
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
