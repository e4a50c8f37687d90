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
// The same over a text's bytes.
rt::Text base64Encode(const rt::Text& text, bool lineBreaks = false);
// The one-line base64 of a secret (a password, an AUTH credential), written
// into *out (what it held is wiped first) with no other copy left behind, not
// even in a short string's own buffer on the stack: the caller wipes *out.
void base64EncodeSecret(const rt::Text& secret, rt::Text* out);
// Appends the base64 of the bytes to *out; every buffer it uses on the way is
// wiped.
void appendBase64(const std::uint8_t* data, std::size_t size, bool lineBreaks, rt::Text* out);

}  // namespace mail
