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

bool isMailboxAddress(const rt::Text& address) {
  // Byte by byte: every byte of a character beyond ASCII is above 0x7F in
  // UTF-8, and none of them is taken for "@" or "\\".
  std::size_t at = rt::Text::npos;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c == 0x7F || rt::Text("()<>[],;:\"\\").find(static_cast<char>(c)) != rt::Text::npos) return false;
    if (c == '@') {
      if (at != rt::Text::npos) return false;
      at = i;
    }
  }
  if (at == rt::Text::npos || at == 0 || at + 1 >= address.size()) return false;
  const rt::Text domain = address.substr(at + 1);
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == rt::Text::npos;
}

}  // namespace mail
