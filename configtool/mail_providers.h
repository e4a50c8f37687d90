// The mail providers that cafés send from, and how a sender address finds
// its provider: by the address's domain, or by the domain's mail servers (MX)
// for a company domain hosted by one of them.
#pragma once
#include <vector>

#include "runtime/text.h"

namespace configtool {

struct MailProvider {
  rt::Text name;                      // as the operator knows it: "QQ 邮箱"
  std::vector<rt::Text> domains;      // its own mail domains: "qq.com"
  std::vector<rt::Text> exchangers;   // MX host names (or their endings after a dot) of domains it hosts
  rt::Text server;                    // SMTP server; "" when this program cannot send through it
  int port = 0;
  bool useSsl = true;                 // Guest.ini ssl: 1 = TLS from the first byte, 0 = STARTTLS
  bool needsOwnSignIn = false;        // only the provider's own sign-in (OAuth) is accepted
  rt::Text note;                      // where to turn SMTP on and get the authorisation code
};

// The built-in table (mail_provider_table.cpp).
const std::vector<MailProvider>& mailProviders();

// The domain of an address ("a@QQ.com " -> "qq.com"): after the last "@",
// blanks dropped, ASCII in lower case; "" when there is none.
rt::Text mailDomainOf(const rt::Text& address);

// The provider whose own domain is domain; nullptr when none.
const MailProvider* providerOfDomain(const rt::Text& domain);

// The provider that runs one of the mail servers (in the order given);
// nullptr when none is known.
const MailProvider* providerOfExchangers(const std::vector<rt::Text>& exchangers);

}  // namespace configtool
