// Base64 as the mail messages need it (RFC 4648 alphabet, "=" padding).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/text.h"

namespace mail {

// One line without CR or LF, or (lineBreaks) lines of 64 characters, each line,
// the last included, ended by CR LF. No bytes give the empty text.
rt::Text base64Encode(const rt::Bytes& data, bool lineBreaks = false);
// The same over size bytes at data. A part whose size is a multiple of 48
// gives, line-broken, exactly the lines of the whole that stand for it.
rt::Text base64Encode(const std::uint8_t* data, std::size_t size, bool lineBreaks);
// The same over a text's GBK bytes.
rt::Text base64Encode(const rt::Text& text, bool lineBreaks = false);

}  // namespace mail
