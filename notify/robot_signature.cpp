#include "notify/robot_signature.h"

#include <string>

#include "mail/base64.h"
#include "mail/openssl_api.h"
#include "runtime/secret_wipe.h"

namespace notify {

bool hmacSha256(const rt::Text& key, const rt::Text& message, rt::Bytes* digest) {
  digest->clear();
  // A program folder without a usable libcrypto reports it as a robot's
  // failure, never with the fatal error of a missing function.
  if (key.size() > 0x7fffffff || !mail::ossl::unavailableLibraries().empty()) return false;
  unsigned char out[64] = {};
  unsigned int size = 0;
  if (!mail::ossl::HMAC(mail::ossl::EVP_sha256(), key.data(), static_cast<int>(key.size()),
                        reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &size) ||
      size != 32)
    return false;
  digest->assign(out, out + size);
  return true;
}

rt::Text urlEncode(const rt::Text& text) {
  static const char kHex[] = "0123456789ABCDEF";
  rt::Text out;
  out.reserve(3 * text.size());  // the text may be a key: no copy left behind by growing
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

rt::Text dingTalkSign(const rt::Text& secret, long long timestampMilliseconds) {
  rt::Text message = std::to_string(timestampMilliseconds) + "\n" + secret;
  rt::Bytes digest;
  const bool ok = hmacSha256(secret, message, &digest);
  rt::wipeText(message);
  return ok ? urlEncode(mail::base64Encode(digest)) : rt::Text();
}

rt::Text feishuSign(const rt::Text& secret, long long timestampSeconds) {
  rt::Text key = std::to_string(timestampSeconds) + "\n" + secret;
  rt::Bytes digest;
  const bool ok = hmacSha256(key, rt::Text(), &digest);
  rt::wipeText(key);
  return ok ? mail::base64Encode(digest) : rt::Text();
}

}  // namespace notify
