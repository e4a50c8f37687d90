// The signatures of the robots that take a secret, from the secret and the
// time (HMAC-SHA256 through OpenSSL's libcrypto, bound by name like the rest
// of OpenSSL):
//   DingTalk ("加签"): timestamp in milliseconds; sign = base64 of
//     HMAC-SHA256 keyed with the secret over "timestamp\nsecret", URL-encoded,
//     both added to the address's query.
//   Feishu and Lark ("签名校验"): timestamp in seconds; sign = base64 of
//     HMAC-SHA256 keyed with "timestamp\nsecret" over nothing, both in the body.
#pragma once
#include "runtime/text.h"

namespace notify {

// The 32-byte HMAC-SHA256 of message under key; false when libcrypto cannot
// give it (the digest is then empty).
bool hmacSha256(const rt::Text& key, const rt::Text& message, rt::Bytes* digest);

// sign's value as the query carries it (URL-encoded); "" when it cannot be made.
rt::Text dingTalkSign(const rt::Text& secret, long long timestampMilliseconds);
// sign's value as the body carries it; "" when it cannot be made.
rt::Text feishuSign(const rt::Text& secret, long long timestampSeconds);

// Percent-encoding of everything but the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~"), upper-case hex digits.
rt::Text urlEncode(const rt::Text& text);

}  // namespace notify
