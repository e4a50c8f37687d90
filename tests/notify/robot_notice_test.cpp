// The notice's text: every item a line, UTF-8, cut on a character boundary to
// a robot's limit with "…（全文见邮件）", the lines after the message kept.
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
  const std::string keyword = notify::utf8FromGbk(notify::kNoticeKeyword);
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

TEST(RobotNotice, GbkCharactersBeyondGb2312ComeThrough) {
  // 喆 (GBK 86 B4) and 堃 (GBK 88 D2) are not in GB2312.
  EXPECT_EQ(notify::utf8FromGbk("\x86\xB4\x88\xD2"), u8"喆堃");
  EXPECT_EQ(notify::gbkFromUtf8(u8"喆堃"), "\x86\xB4\x88\xD2");
  // Control characters stay; whatever a byte that is no GBK character
  // becomes, the result is UTF-8.
  EXPECT_EQ(notify::utf8FromGbk(std::string("a\x01\x1f\x7f", 4)), std::string("a\x01\x1f\x7f", 4));
  const std::string odd = notify::utf8FromGbk("a\xFF\x81");
  EXPECT_TRUE(rt::isUtf8(odd.data(), odd.size()));
  EXPECT_EQ(odd.rfind("a", 0), 0u);
}

TEST(RobotNotice, CutPointNeverSplitsACharacter) {
  const std::string text = u8"a喆𠀀b";  // 1 + 3 + 4 + 1 bytes
  const std::size_t expected[] = {0, 1, 1, 1, 4, 4, 4, 4, 8, 9, 9};
  for (std::size_t limit = 0; limit <= 10; ++limit) EXPECT_EQ(notify::utf8CutPoint(text, limit), expected[limit]) << limit;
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
