// The subject and body of a guest's message, put together piece by piece.
// The body's line breaks are CR LF.
#pragma once
#include "runtime/text.h"

namespace guest {

// What the guest put in at the press of the send button: the attempt checks
// and sends these, and nothing typed later.
struct GuestInputs {
  rt::Text name;
  rt::Text contact;
  rt::Text messageType;
  rt::Text message;
};

// cafeName " " machine "号机 " name " 留言"
rt::Text composeSubject(const rt::Text& cafeName, const rt::Text& machine, const rt::Text& name);

// cafeName " " machine " 号机留言，留言者姓名：" name " ,联系方式：" contact
// "\r\n问题类型： " messageType "\r\n问题内容：" messageText
rt::Text composeBody(const rt::Text& cafeName, const rt::Text& machine, const rt::Text& name,
                     const rt::Text& contact, const rt::Text& messageType, const rt::Text& messageText);

}  // namespace guest
