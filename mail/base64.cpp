#include "mail/base64.h"

#include "runtime/secret_wipe.h"

namespace mail {

rt::Text base64Encode(const rt::Text& text, bool lineBreaks) {
  // The text may be a password: its byte copy does not outlive the call.
  rt::Bytes bytes = rt::toBytes(text);
  rt::Text encoded = base64Encode(bytes, lineBreaks);
  rt::wipeBytes(bytes);
  return encoded;
}

}  // namespace mail
