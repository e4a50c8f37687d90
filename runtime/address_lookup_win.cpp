#include "runtime/winsock_api.h"

#include "runtime/address_lookup.h"

namespace rt {
namespace {

Text describe(int error) {
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
  return n ? Text(text) : "error " + toText(error);
}

}  // namespace

LookupResult lookUpAddressesNow(const Text& host, const Text& service) {
  LookupResult result;
  // A reference of its own: the caller may clean Windows Sockets up while an
  // abandoned look-up still runs.
  WSADATA data;
  if (ws::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    result.reason = "Windows Sockets 2.2 not available";
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int rc = ws::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0 || !list) {
    result.reason = rc != 0 ? describe(rc) : "no address";
  } else {
    for (addrinfo* a = list; a; a = a->ai_next) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
      result.addresses.push_back(
          SocketAddress{a->ai_family, a->ai_socktype, a->ai_protocol, {bytes, bytes + a->ai_addrlen}});
    }
    result.status = LookupStatus::Found;
  }
  if (list) ws::freeaddrinfo(list);
  ws::WSACleanup();
  return result;
}

}  // namespace rt
