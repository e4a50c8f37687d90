#include "mail/mail_address.h"

namespace mail {

void parseAddressList(const rt::Text& text, std::vector<MailAddress>& list) {
  list.clear();
  const rt::Text joined = rt::replaceText(text, ";", ",", 1, -1, true);
  for (const rt::Text& entry : rt::splitText(joined, ",")) {
    const int length = rt::textLength(entry);
    const int p = rt::findText(entry, "<");
    MailAddress a;
    if (p < 0) {
      a.address = entry;
    } else if (p == 1) {
      a.address = rt::midText(entry, 2, length - 2);
    } else {
      a.address = rt::midText(entry, p + 1, length - p - 1);
      a.name = rt::leftText(entry, p - 1);
    }
    if (!a.address.empty()) list.push_back(std::move(a));
  }
}

}  // namespace mail
