#include "runtime/winsock_api.h"

#include "runtime/address_lookup.h"
#include "runtime/system_error_text.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

Text describe(int error) { return systemErrorText(static_cast<unsigned long>(error)); }

}  // namespace

LookupResult lookUpAddressesNow(const Text& host, const Text& service) {
  LookupResult result;
  // A reference of its own: the caller may clean Windows Sockets up while an
  // abandoned look-up still runs.
  WSADATA data;
  if (ws::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    result.reason = "Windows Sockets 2.2 不可用";
    return result;
  }
  // The UTF-16 call: a host name in any script (an IDN) is looked up as such.
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  const int rc = ws::GetAddrInfoW(wideText(host).c_str(), wideText(service).c_str(), &hints, &list);
  if (rc != 0 || !list) {
    result.reason = rc != 0 ? describe(rc) : "没有地址";
  } else {
    for (ADDRINFOW* a = list; a; a = a->ai_next) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
      result.addresses.push_back(
          SocketAddress{a->ai_family, a->ai_socktype, a->ai_protocol, {bytes, bytes + a->ai_addrlen}});
    }
    result.status = LookupStatus::Found;
  }
  if (list) ws::FreeAddrInfoW(list);
  ws::WSACleanup();
  return result;
}

Text numericAddress(const SocketAddress& address) {
  char text[NI_MAXHOST] = {};
  if (address.bytes.empty() ||
      ws::getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<int>(address.bytes.size()),
                    text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return Text();
  return text;
}

}  // namespace rt
