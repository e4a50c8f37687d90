// What a server's EHLO reply offers.
#pragma once
#include "runtime/text.h"

namespace mail {

// True when a line of the reply names the extension keyword (case-insensitive).
bool offersExtension(const rt::Text& ehloReply, const char* keyword);
// True when the AUTH line of the reply lists the mechanism.
bool offersAuthMechanism(const rt::Text& ehloReply, const char* mechanism);
// The reply's first line without its line end.
rt::Text firstLine(const rt::Text& reply);

}  // namespace mail
