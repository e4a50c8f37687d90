#include "mail/base64.h"

#include "runtime/secret_wipe.h"

namespace mail {

rt::Text base64Encode(const rt::Bytes& data, bool lineBreaks) { return base64Encode(data.data(), data.size(), lineBreaks); }

rt::Text base64Encode(const std::uint8_t* data, std::size_t size, bool lineBreaks) {
  rt::Text encoded;
  appendBase64(data, size, lineBreaks, &encoded);
  return encoded;
}

void base64EncodeSecret(const rt::Text& secret, rt::Text* out) {
  rt::wipeText(*out);
  appendBase64(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size(), false, out);
}

rt::Text base64Encode(const rt::Text& text, bool lineBreaks) {
  // The text may be a password: its byte copy does not outlive the call.
  rt::Bytes bytes = rt::toBytes(text);
  rt::Text encoded = base64Encode(bytes, lineBreaks);
  rt::wipeBytes(bytes);
  return encoded;
}

}  // namespace mail
