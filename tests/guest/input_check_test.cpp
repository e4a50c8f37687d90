// Which inputs count as missing.
#include <gtest/gtest.h>

#include "guest/input_check.h"

TEST(InputCheck, EmptyOrBlankInputsAreAskedForInOrder) {
  const struct {
    const char* name;
    const char* contact;
    const char* message;
    const char* prompt;
  } cases[] = {
      {"李雷", "13800000000", "上不了网", ""},
      {"", "13800000000", "上不了网", "请填写 您的大名 后再发送留言"},
      {"   ", "13800000000", "上不了网", "请填写 您的大名 后再发送留言"},
      {"\t \r\n", "", "", "请填写 您的大名 后再发送留言"},
      {"　　", "13800000000", "上不了网", "请填写 您的大名 后再发送留言"},  // full-width spaces
      {"李雷", " ", "上不了网", "请填写 联系方式 后再发送留言"},
      {"李雷", "13800000000", "\r\n\r\n  ", "请填写 留言内容 后再发送留言"},
      {" 李雷 ", " 138 ", " 网 ", ""},
      {"　李　", "QQ", "x", ""},
      {"?", "-", ".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.name << "] [" << c.contact << "] [" << c.message << "]");
    EXPECT_EQ(guest::missingInputPrompt(c.name, c.contact, c.message), c.prompt);
  }
  // A character that shares bytes with the full-width space (U+3000 is E3 80
  // 80) is text, as is a piece of one.
  EXPECT_FALSE(guest::isBlankInput("\xE3\x80\x81"));  // 、
  EXPECT_FALSE(guest::isBlankInput("\xE3\x80"));
  EXPECT_FALSE(guest::isBlankInput("😊"));
}
