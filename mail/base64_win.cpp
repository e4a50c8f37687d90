#include <windows.h>

#include "mail/base64.h"
#include "runtime/external_function.h"

namespace mail {
namespace {

constexpr DWORD kCryptStringBase64 = 1;  // base64 without header lines, 64-column lines ended by CR LF

rt::ExternalFunction<BOOL(WINAPI*)(const BYTE*, DWORD, DWORD, LPSTR, DWORD*)> cryptBinaryToString{
    "Crypt32.dll", "CryptBinaryToStringA"};

}  // namespace

rt::Text base64Encode(const rt::Bytes& data, bool lineBreaks) {
  if (data.empty() || data.size() > 0x7fffffff / 2) return rt::Text();
  const DWORD n = static_cast<DWORD>(data.size());
  DWORD needed = 0;
  if (!cryptBinaryToString(data.data(), n, kCryptStringBase64, nullptr, &needed) || needed == 0)
    return rt::Text();
  // The line-broken form is the larger one: one buffer serves both, and the
  // one-line form is the same characters with the CR LF pairs taken out.
  rt::Text buffer(needed, ' ');
  DWORD written = needed;
  if (!cryptBinaryToString(data.data(), n, kCryptStringBase64, &buffer[0], &written)) return rt::Text();
  buffer.resize(written < needed ? written : needed);
  if (lineBreaks) return buffer;
  std::size_t out = 0;
  for (char c : buffer)
    if (c != '\r' && c != '\n') buffer[out++] = c;
  buffer.resize(out);
  return buffer;
}

}  // namespace mail
