#include "mail/base64.h"

namespace mail {

rt::Text base64Encode(const rt::Text& text, bool lineBreaks) { return base64Encode(rt::toBytes(text), lineBreaks); }

}  // namespace mail
