// What the robots post for one guest message, and its text as a group reads
// it on the phone.
#pragma once
#include <cstddef>

#include "runtime/text.h"

namespace notify {

// As the program holds them: UTF-8, the message with the line breaks the
// guest typed.
struct Notice {
  rt::Text cafe;     // the café's name
  rt::Text seat;     // the computer's name
  rt::Text type;     // the message type the guest picked
  rt::Text name;
  rt::Text contact;
  rt::Text message;
  rt::Text time;     // "2019-05-01 14:03:09"
  bool screenshotByMail = false;  // a screenshot went with the mail: the text says "截图见邮件"
};

// The settings check's and the settings window's notice: the same lines as a
// guest's, so that a robot set to keywords takes both.
Notice testNotice(const rt::Text& cafe, const rt::Text& seat, const rt::Text& time);

// The text as UTF-8, one item a line:
//   【café】seat 号机留言
//   类型：type
//   姓名：name
//   联系方式：contact
//   留言：message
//   时间：time
//   截图见邮件            (when a screenshot went by mail)
// Every notice holds "留言", the word to give a DingTalk robot set to keywords.
rt::Text noticeText(const Notice& notice);

// The same cut to at most limit bytes where textCutPoint allows, ended by
// "…（全文见邮件）". The message gives way first, so that the lines after it
// stay; only when the other lines alone are too long is the text cut at its end.
rt::Text noticeText(const Notice& notice, std::size_t limit);

// The keyword every notice holds.
extern const char* const kNoticeKeyword;

// The longest start of a UTF-8 text of at most limit bytes that ends where
// one thing the reader sees ends and the next begins: never inside a
// character's bytes, nor inside what a phone draws as one sign (an emoji
// sequence joined by U+200D, a character with its variation selector,
// skin-tone modifier, keycap or other combining marks, the two regional
// indicators of a flag, a tag sequence).
std::size_t textCutPoint(const rt::Text& text, std::size_t limit);

}  // namespace notify
