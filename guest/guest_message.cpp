#include "guest/guest_message.h"

namespace guest {

rt::Text composeSubject(const rt::Text& cafeName, const rt::Text& machine, const rt::Text& name) {
  rt::Text subject = cafeName;
  subject += " ";
  subject += machine;
  subject += "号机 ";
  subject += name;
  subject += " 留言";
  return subject;
}

rt::Text composeBody(const rt::Text& cafeName, const rt::Text& machine, const rt::Text& name,
                     const rt::Text& contact, const rt::Text& messageType, const rt::Text& messageText) {
  rt::Text body = cafeName;
  body += " ";
  body += machine;
  body += " 号机留言，留言者姓名：";
  body += name;
  body += " ,联系方式：";
  body += contact;
  body += "\r\n问题类型： ";
  body += messageType;
  body += "\r\n问题内容：";
  body += messageText;
  return body;
}

}  // namespace guest
