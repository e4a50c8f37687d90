// A server's reply as this program shows and logs it.
#pragma once
#include "runtime/text.h"

namespace mail {

// The reply's bytes as they are when they are UTF-8, otherwise read as
// GB 18030 (a Chinese server's own words, or a quote of a GBK message), so
// that a prompt, a window and the log show them as written.
rt::Text textOfReply(const rt::Text& reply);

}  // namespace mail
