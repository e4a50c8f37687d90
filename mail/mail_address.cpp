#include "mail/mail_address.h"

namespace mail {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

rt::Text withoutTrailingBlanks(rt::Text text) {
  while (!text.empty() && isBlank(text.back())) text.pop_back();
  return text;
}

rt::Text trimmed(const rt::Text& text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  return withoutTrailingBlanks(text.substr(start));
}

}  // namespace

void parseAddressList(const rt::Text& text, std::vector<MailAddress>& list) {
  list.clear();
  const rt::Text joined = rt::replaceText(text, ";", ",", 1, -1, true);
  for (const rt::Text& part : rt::splitText(joined, ",")) {
    // Blanks after the closing ">" and around the address are the operator's
    // spacing, not part of the mailbox.
    const rt::Text entry = withoutTrailingBlanks(part);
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
    a.address = trimmed(a.address);
    if (!a.address.empty()) list.push_back(std::move(a));
  }
}

}  // namespace mail
