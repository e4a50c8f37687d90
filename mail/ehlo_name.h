// The name the client gives in EHLO.
#pragma once
#include "runtime/text.h"

namespace mail {

// True for a name usable as a domain in EHLO: at most 255 bytes of labels of
// letters, digits and hyphens (1 to 63 bytes, not starting or ending with a
// hyphen) joined by dots.
bool isUsableDomain(const rt::Text& name);

// The host name when it is usable as a domain; otherwise the address literal
// of the local end of the connection ("[192.168.1.12]", "[IPv6:fe80::1]").
// Never empty: without either, "[127.0.0.1]".
rt::Text ehloName(const rt::Text& hostName, const rt::Text& localAddress, bool ipv6);

}  // namespace mail
