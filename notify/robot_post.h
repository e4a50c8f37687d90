// One HTTPS POST of a JSON body through libcurl, bounded by a deadline, the
// server's certificate checked by the mail's trust decision (robot_trust.h).
// Only https://, no redirect, no proxy, HTTP/1.1, TLS 1.2 or later.
#pragma once
#include "mail/certificate_trust.h"
#include "notify/curl_api.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace notify {

// What the certificate check is made against, as for the mail.
struct TrustOptions {
  rt::Text trustFile;   // the operator's caFile (resolved); "" when none
  rt::Text rootBundle;  // inc\cacert.pem beside the program; a missing file is no source
};

// As the mail session has it: the operator's caFile (GuestConfig::caFile,
// already resolved) and inc\cacert.pem in the program's folder.
TrustOptions programTrust(const rt::Text& caFile);

struct HttpExchange {
  bool answered = false;  // an HTTP reply came, whatever its status
  long status = 0;
  rt::Text body;          // the reply's body as sent (at most 64 KiB kept)
  rt::Text date;          // the reply's Date header, "" when none
  bool timedOut = false;
  bool certificateRefused = false;
  bool certificateChecked = false;  // the handshake reached the certificate
  mail::TrustVerdict trust;         // the check's verdict, when checked
  int curlCode = 0;
  rt::Text failure;       // when not answered: libcurl's words (ASCII); never the address
  long long milliseconds = 0;
};

// The longest the connection (name, TCP and TLS handshake) may take, within
// the deadline.
inline constexpr long kConnectMilliseconds = 10000;

// url: the whole address (it holds the robot's key); host: for the
// certificate check. The body is posted as application/json; charset=utf-8.
HttpExchange postJson(const curl::Api& api, const rt::Text& url, const rt::Text& host, const rt::Text& body,
                      const TrustOptions& trust, rt::Deadline deadline);

}  // namespace notify
