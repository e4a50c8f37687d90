// The notice's text: every item a line, UTF-8, cut where no character and no
// emoji sequence is split to a robot's limit with "…（全文见邮件）", the lines
// after the message kept.
#include <gtest/gtest.h>

#include <string>

#include "notify/robot_notice.h"
#include "runtime/text_encoding.h"

namespace {

notify::Notice guestNotice() {
  notify::Notice n;
  n.cafe = "幸福网吧";
  n.seat = "PC-012";
  n.type = "网络问题";
  n.name = "王喆";
  n.contact = "13800138000";
  n.message = "网速太慢了\r\n堃说：\"打不开\"";
  n.time = "2019-05-01 14:03:09";
  return n;
}

TEST(RobotNotice, EveryItemALineInUtf8) {
  notify::Notice n = guestNotice();
  EXPECT_EQ(notify::noticeText(n),
            u8"【幸福网吧】PC-012 号机留言\n类型：网络问题\n姓名：王喆\n联系方式：13800138000\n"
            u8"留言：网速太慢了\r\n堃说：\"打不开\"\n时间：2019-05-01 14:03:09");
  n.screenshotByMail = true;
  EXPECT_EQ(notify::noticeText(n),
            u8"【幸福网吧】PC-012 号机留言\n类型：网络问题\n姓名：王喆\n联系方式：13800138000\n"
            u8"留言：网速太慢了\r\n堃说：\"打不开\"\n时间：2019-05-01 14:03:09\n截图见邮件");
}

TEST(RobotNotice, EveryNoticeHoldsTheKeyword) {
  const std::string keyword = notify::kNoticeKeyword;
  EXPECT_EQ(keyword, u8"留言");
  notify::Notice empty;
  EXPECT_NE(notify::noticeText(empty).find(keyword), std::string::npos);
  const notify::Notice test = notify::testNotice("幸福网吧", "PC-012", "2019-05-01 14:03:09");
  const std::string text = notify::noticeText(test);
  EXPECT_NE(text.find(keyword), std::string::npos);
  EXPECT_NE(text.find(u8"测试"), std::string::npos);
  EXPECT_NE(text.find(u8"PC-012"), std::string::npos);
  EXPECT_NE(text.find(u8"2019-05-01 14:03:09"), std::string::npos);
}

TEST(RobotNotice, EveryCharacterComesThroughWhole) {
  // GBK beyond GB2312 (喆, 堃), Extension A and B, an emoji, Korean, control
  // characters: the notice carries the text as typed.
  notify::Notice n = guestNotice();
  n.name = u8"王䶮𠮷";
  n.message = u8"耳机没有声音😊 안녕하세요\x01";
  const std::string text = notify::noticeText(n);
  EXPECT_NE(text.find(u8"姓名：王䶮𠮷\n"), std::string::npos);
  EXPECT_NE(text.find(u8"留言：耳机没有声音😊 안녕하세요\x01\n"), std::string::npos);
}

TEST(RobotNotice, CutPointNeverSplitsACharacter) {
  const std::string text = u8"a喆𠀀b";  // 1 + 3 + 4 + 1 bytes
  const std::size_t expected[] = {0, 1, 1, 1, 4, 4, 4, 4, 8, 9, 9};
  for (std::size_t limit = 0; limit <= 10; ++limit) EXPECT_EQ(notify::textCutPoint(text, limit), expected[limit]) << limit;
}

// Where a text of "x" and then a sequence drawn as one sign may be cut: before
// the sequence or after it, never inside (the limits in between give the cut
// before it).
TEST(RobotNotice, CutPointNeverSplitsWhatIsDrawnAsOneSign) {
  const struct {
    const char* what;
    const char* sign;
  } table[] = {
      {"joiner sequence (family)", u8"👨‍👩‍👧"},
      {"skin-tone modifier", u8"👍🏽"},
      {"variation selector", u8"❤️"},
      {"keycap", u8"1️⃣"},
      {"flag (regional indicator pair)", u8"🇨🇳"},
      {"tag sequence (Scotland)", u8"🏴󠁧󠁢󠁳󠁣󠁴󠁿"},
      {"combining acute accent", u8"e\u0301"},
      {"Tibetan stack and vowel sign", u8"ཀྲུ"},
      {"Arabic-script letter with a vowel mark", u8"\u0628\u064E"},
      {"Mongolian letter with a variation selector", u8"ᠭ\u180B"},
      {"kana with a combining sound mark", u8"か\u3099"},
      {"Hangul syllable of jamo", u8"\u1100\u1161\u11A8"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const std::string sign = row.sign;
    const std::string text = "x" + sign + "y";
    for (std::size_t limit = 1; limit < 1 + sign.size(); ++limit)
      EXPECT_EQ(notify::textCutPoint(text, limit), 1u) << limit;
    EXPECT_EQ(notify::textCutPoint(text, 1 + sign.size()), 1 + sign.size());
  }
  // Two flags side by side pair up from the start: the cut falls between them.
  const std::string flags = u8"🇨🇳🇹🇼";  // four regional indicators, 4 bytes each
  EXPECT_EQ(notify::textCutPoint(flags, 12), 8u);
  EXPECT_EQ(notify::textCutPoint(flags, 8), 8u);
  EXPECT_EQ(notify::textCutPoint(flags, 7), 0u);
  // Two plain characters still part where the limit falls.
  EXPECT_EQ(notify::textCutPoint(u8"王䶮", 3), 3u);
}

TEST(RobotNotice, AWeComCutKeepsAnEmojiSequenceWhole) {
  notify::Notice n = guestNotice();
  n.message.clear();
  for (int i = 0; i < 200; ++i) n.message += u8"👨‍👩‍👧👍🏽";  // 18 + 8 bytes
  const std::string mark = u8"…（全文见邮件）";
  for (std::size_t limit = 2040; limit <= 2060; ++limit) {
    SCOPED_TRACE(limit);
    const std::string text = notify::noticeText(n, limit);
    EXPECT_LE(text.size(), limit);
    const std::size_t markAt = text.find(mark);
    ASSERT_NE(markAt, std::string::npos);
    // What stands before the mark is whole pairs of signs, or a pair and its first sign.
    const std::string message = text.substr(text.find(u8"留言：") + std::string(u8"留言：").size());
    const std::string kept = message.substr(0, message.find(mark));
    std::string rest = kept;
    while (rest.rfind(u8"👨‍👩‍👧👍🏽", 0) == 0) rest = rest.substr(std::string(u8"👨‍👩‍👧👍🏽").size());
    EXPECT_TRUE(rest.empty() || rest == u8"👨‍👩‍👧") << "cut inside a sign: " << rest.size() << " bytes left";
  }
}

TEST(RobotNotice, ALongMessageIsCutToTheLimitAndTheLinesAfterItStay) {
  notify::Notice n = guestNotice();
  n.screenshotByMail = true;
  n.message.clear();
  for (int i = 0; i < 1000; ++i) n.message += "喆a";  // 4 UTF-8 bytes a pair
  const std::string mark = u8"…（全文见邮件）";
  for (std::size_t limit : {2048u, 2049u, 2050u, 2051u, 300u}) {
    SCOPED_TRACE(limit);
    const std::string text = notify::noticeText(n, limit);
    EXPECT_LE(text.size(), limit);
    EXPECT_GT(text.size() + 4, limit);  // nothing given away beyond a character
    EXPECT_TRUE(rt::isUtf8(text.data(), text.size()));
    const std::string tail = mark + u8"\n时间：2019-05-01 14:03:09\n截图见邮件";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.rfind(u8"【幸福网吧】PC-012 号机留言\n", 0), 0u);
  }
  // A text within the limit stays whole, without the mark.
  n.message = "短";
  const std::string whole = notify::noticeText(n);
  EXPECT_EQ(notify::noticeText(n, whole.size()), whole);
}

TEST(RobotNotice, WhenTheOtherLinesAloneAreTooLongTheTextIsCutAtItsEnd) {
  notify::Notice n = guestNotice();
  n.name.assign(3000, 'x');
  const std::string text = notify::noticeText(n, 2048);
  EXPECT_LE(text.size(), 2048u);
  EXPECT_EQ(text.substr(text.size() - std::string(u8"…（全文见邮件）").size()), u8"…（全文见邮件）");
  EXPECT_EQ(text.rfind(u8"【幸福网吧】PC-012 号机留言\n类型：网络问题\n姓名：xxx", 0), 0u);
}

}  // namespace
