// The operator's extra trusted certificates: a PEM file named in Guest.ini,
// section "config", key "caFile", for a mail server with a private CA.
#pragma once
#include "runtime/text.h"

namespace mail {

inline constexpr const char* kTrustFileSection = "config";
inline constexpr const char* kTrustFileKey = "caFile";

// The path MailSession::setTrustFile takes for a value of that key: "" stays
// "" (system roots only); a path with a drive or starting with "\" or "/" is
// kept; anything else is taken relative to the program's folder.
rt::Text resolveTrustFile(const rt::Text& value, const rt::Text& programFolder);

}  // namespace mail
