// The mail servers (MX records) of a mail domain, found within a deadline.
//
// As with lookUpAddresses, the system's resolver has no time-out of its own:
// the query runs on a helper thread that owns copies of what it uses, and at
// the deadline the caller goes on with a time-out.
#pragma once
#include <vector>

#include "runtime/deadline.h"
#include "runtime/text.h"

namespace rt {

struct MailExchanger {
  int preference = 0;
  Text host;  // without a trailing dot, as the record names it
};

enum class MailExchangerStatus { Found, NotFound, TimedOut };

struct MailExchangerResult {
  MailExchangerStatus status = MailExchangerStatus::NotFound;
  std::vector<MailExchanger> exchangers;  // most preferred first; empty unless Found
  Text reason;                            // the resolver's words when not Found
};

// The MX records of domain (a name such as "example.com").
MailExchangerResult lookUpMailExchangers(const Text& domain, Deadline deadline);

// The same, blocking until the resolver answers (the helper thread's part).
// Windows: DnsQuery with DNS_TYPE_MX; elsewhere the resolver library.
MailExchangerResult lookUpMailExchangersNow(const Text& domain);

}  // namespace rt
