#include <netdb.h>
#include <sys/socket.h>

#include "runtime/address_lookup.h"

namespace rt {

LookupResult lookUpAddressesNow(const Text& host, const Text& service) {
  LookupResult result;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0 || !list) {
    result.reason = rc != 0 ? ::gai_strerror(rc) : "没有地址";
    if (list) ::freeaddrinfo(list);
    return result;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
    result.addresses.push_back(
        SocketAddress{a->ai_family, a->ai_socktype, a->ai_protocol, {bytes, bytes + a->ai_addrlen}});
  }
  ::freeaddrinfo(list);
  result.status = LookupStatus::Found;
  return result;
}

Text numericAddress(const SocketAddress& address) {
  char text[NI_MAXHOST] = {};
  if (address.bytes.empty() ||
      ::getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes.data()),
                    static_cast<socklen_t>(address.bytes.size()), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return Text();
  return text;
}

}  // namespace rt
