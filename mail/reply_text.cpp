#include "mail/reply_text.h"

#include "runtime/text_encoding.h"

namespace mail {

rt::Text textOfReply(const rt::Text& reply) { return rt::isUtf8(reply) ? reply : rt::utf8FromGb18030(reply); }

}  // namespace mail
