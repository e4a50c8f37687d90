#include "configtool/mail_providers.h"

namespace configtool {
namespace {

rt::Text lowerAscii(rt::Text text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

rt::Text withoutBlanks(const rt::Text& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

// host is name, or ends with "." + name.
bool isOrEndsWith(const rt::Text& host, const rt::Text& name) {
  if (host == name) return true;
  return host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
         host[host.size() - name.size() - 1] == '.';
}

}  // namespace

rt::Text mailDomainOf(const rt::Text& address) {
  const rt::Text a = withoutBlanks(address);
  const std::size_t at = a.rfind('@');
  if (at == rt::Text::npos) return rt::Text();
  rt::Text domain = lowerAscii(a.substr(at + 1));
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

const MailProvider* providerOfDomain(const rt::Text& domain) {
  const rt::Text d = lowerAscii(domain);
  if (d.empty()) return nullptr;
  for (const MailProvider& p : mailProviders())
    for (const rt::Text& own : p.domains)
      if (own == d) return &p;
  return nullptr;
}

const MailProvider* providerOfExchangers(const std::vector<rt::Text>& exchangers) {
  for (const rt::Text& exchanger : exchangers) {
    rt::Text host = lowerAscii(exchanger);
    while (!host.empty() && host.back() == '.') host.pop_back();
    for (const MailProvider& p : mailProviders())
      for (const rt::Text& known : p.exchangers)
        if (isOrEndsWith(host, known)) return &p;
  }
  return nullptr;
}

}  // namespace configtool
