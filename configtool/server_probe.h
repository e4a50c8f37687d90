// "自动检测": which port of a mail server answers, for a domain that no
// table entry and no MX record names. smtp.<domain> is tried on 465 with TLS
// from the first byte, then on 587 in plain text (STARTTLS), and the first
// that greets with 220 is kept; a port in plain text only when its answer to
// EHLO offers STARTTLS. No login, no message. The TLS handshake checks the
// certificate as a send does; a TLS port is not tried while the TLS libraries
// cannot be used (the attempt says so).
#pragma once
#include <vector>

#include "runtime/deadline.h"
#include "runtime/text.h"

namespace configtool {

struct ProbeCandidate {
  int port = 0;
  bool useSsl = true;  // Guest.ini ssl: true = TLS from the first byte, false = plain greeting (STARTTLS)
};

struct ProbeOptions {
  std::vector<ProbeCandidate> candidates = {{465, true}, {587, false}};
  rt::Text trustFile;   // caFile as the send would use it; "" = none
  rt::Text rootBundle;  // inc\cacert.pem of the program's folder
  long long connectPerAddress = 10000;
  long long perCandidate = 30000;  // the most one port may take of the whole deadline
};

struct ProbeAttempt {
  ProbeCandidate candidate;
  bool greeted = false;
  bool nameUnresolved = false;  // the host's name gave no address (the other ports are not tried)
  rt::Text outcome;             // what happened, for the operator ("220 ..." or why not)
};

struct ProbeResult {
  bool found = false;
  rt::Text server;
  ProbeCandidate kept;                // the first candidate that greeted
  std::vector<ProbeAttempt> attempts;  // in order, up to the one kept
};

// The host name tried for a domain: "smtp." + domain.
rt::Text probeHostOf(const rt::Text& domain);

// Tries host on each candidate in turn, all before the deadline; a host name
// that gives no address ends it at the first.
ProbeResult probeSmtpServer(const rt::Text& host, const ProbeOptions& options, rt::Deadline deadline);

}  // namespace configtool
