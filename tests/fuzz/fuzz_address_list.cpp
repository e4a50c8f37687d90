// The address parser under arbitrary operator text: it never fails, keeps only
// non-empty addresses, and every entry comes from one separated part.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mail/mail_address.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A separator at a character boundary, as every text search of the runtime
// finds one.
bool hasSeparator(const rt::Text& t) {
  for (std::size_t i = 0; i < t.size(); i = rt::characterEnd(t, i))
    if (t[i] == ',' || t[i] == ';') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const rt::Text text(reinterpret_cast<const char*>(data), size);
  std::vector<mail::MailAddress> list = {{"stale", "stale@x"}};
  mail::parseAddressList(text, list);
  std::size_t separators = 0;
  for (char c : text) separators += c == ',' || c == ';';  // at most: some may be inside a character
  check(list.size() <= separators + 1);
  std::size_t from = 0;
  for (const mail::MailAddress& a : list) {
    check(!a.address.empty());
    check(!hasSeparator(a.name) && !hasSeparator(a.address));
    // Name, then address, appear in the text in list order.
    const std::size_t at = text.find(a.name + (a.name.empty() ? "" : "<"), from);
    check(at != rt::Text::npos);
    const std::size_t address = text.find(a.address, at);
    check(address != rt::Text::npos);
    from = address + a.address.size();
  }
  // Parsing again gives the same list.
  std::vector<mail::MailAddress> again;
  mail::parseAddressList(text, again);
  check(again.size() == list.size());
  return 0;
}
