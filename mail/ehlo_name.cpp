#include "mail/ehlo_name.h"

namespace mail {
namespace {

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool isUsableDomain(const rt::Text& name) {
  if (name.empty() || name.size() > 255) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('.', start);
    if (end == rt::Text::npos) end = name.size();
    const std::size_t length = end - start;
    if (length == 0 || length > 63) return false;
    if (!isLetterOrDigit(name[start]) || !isLetterOrDigit(name[end - 1])) return false;
    for (std::size_t i = start; i < end; ++i)
      if (!isLetterOrDigit(name[i]) && name[i] != '-') return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

rt::Text ehloName(const rt::Text& hostName, const rt::Text& localAddress, bool ipv6) {
  if (isUsableDomain(hostName)) return hostName;
  if (localAddress.empty()) return "[127.0.0.1]";
  return ipv6 ? "[IPv6:" + localAddress + "]" : "[" + localAddress + "]";
}

}  // namespace mail
