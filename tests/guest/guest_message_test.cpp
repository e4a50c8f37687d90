// Subject and body of a guest's message, byte for byte (GBK, CR LF).
#include <gtest/gtest.h>

#include "guest/guest_message.h"

TEST(GuestMessage, SubjectAndBodyArePutTogetherPieceByPiece) {
  const struct {
    const char* cafe;
    const char* machine;
    const char* name;
    const char* contact;
    const char* type;
    const char* text;
    const char* subject;
    const char* body;
  } cases[] = {
      {"星光网吧", "PC-12", "张三", "13800000000", "网络问题", "上不了网\r\n第二行",
       "星光网吧 PC-12号机 张三 留言",
       "星光网吧 PC-12 号机留言，留言者姓名：张三 ,联系方式：13800000000\r\n问题类型： 网络问题\r\n问题内容：上不了网\r\n第二行"},
      // Nothing is trimmed or filled in: empty pieces leave their neighbours as they are.
      {"", "", "  ", "x", "", "", " 号机    留言",
       "  号机留言，留言者姓名：   ,联系方式：x\r\n问题类型： \r\n问题内容："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(guest::composeSubject(c.cafe, c.machine, c.name), c.subject);
    EXPECT_EQ(guest::composeBody(c.cafe, c.machine, c.name, c.contact, c.type, c.text), c.body);
  }
}
