// The addresses of a server name, found within a deadline.
//
// The system's resolver (getaddrinfo) has no time-out of its own: a PC whose
// DNS server does not answer would hold the caller for as long as the
// resolver retries. The look-up therefore runs on a helper thread that owns
// copies of everything it uses; at the deadline the caller goes on with a
// time-out and the helper, when it ends, frees what it found by itself.
#pragma once
#include <vector>

#include "runtime/bounded_call.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace rt {

struct SocketAddress {
  int family = 0;
  int socketType = 0;
  int protocol = 0;
  std::vector<unsigned char> bytes;  // the sockaddr as the system gave it
};

enum class LookupStatus { Found, NotFound, TimedOut };

struct LookupResult {
  LookupStatus status = LookupStatus::NotFound;
  std::vector<SocketAddress> addresses;  // in the resolver's order; empty unless Found
  Text reason;                           // the resolver's words when not Found
};

// TCP addresses (IPv4 and IPv6) of host, name or literal, with the port set.
LookupResult lookUpAddresses(const Text& host, int port, Deadline deadline);

// The same, blocking until the resolver answers (the helper thread's part).
LookupResult lookUpAddressesNow(const Text& host, const Text& service);

// What a look-up on a helper thread came to: its own result when it finished,
// otherwise NotFound (no thread) or TimedOut, with words for it.
LookupResult lookUpEnded(BoundedCall call, LookupResult finished);

// The address without its port, in numeric form ("192.0.2.7", "2001:db8::1");
// "" when the system cannot write it. On Windows, Windows Sockets must be
// started.
Text numericAddress(const SocketAddress& address);

}  // namespace rt
