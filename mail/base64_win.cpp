#include <windows.h>

#include "mail/base64.h"
#include "runtime/external_function.h"
#include "runtime/secret_wipe.h"

namespace mail {
namespace {

constexpr DWORD kCryptStringBase64 = 1;  // base64 without header lines, 64-column lines ended by CR LF

rt::ExternalFunction<BOOL(WINAPI*)(const BYTE*, DWORD, DWORD, LPSTR, DWORD*)> cryptBinaryToString{
    "Crypt32.dll", "CryptBinaryToStringA"};

}  // namespace

rt::Text base64Encode(const rt::Bytes& data, bool lineBreaks) { return base64Encode(data.data(), data.size(), lineBreaks); }

rt::Text base64Encode(const std::uint8_t* data, std::size_t size, bool lineBreaks) {
  if (size == 0 || size > 0x7fffffff / 2) return rt::Text();
  const DWORD n = static_cast<DWORD>(size);
  DWORD needed = 0;
  if (!cryptBinaryToString(data, n, kCryptStringBase64, nullptr, &needed) || needed == 0)
    return rt::Text();
  // One buffer of the size asked for serves both forms. Only the documented
  // shape is relied on: base64 characters, CR LF pairs and a terminator. The
  // pairs are taken out and, for the line-broken form, put back every 64
  // characters, so where a particular Crypt32 breaks its lines does not matter.
  rt::Text buffer(needed, '\0');
  DWORD written = needed;
  if (!cryptBinaryToString(data, n, kCryptStringBase64, &buffer[0], &written)) return rt::Text();
  std::size_t out = 0;
  for (std::size_t i = 0; i < buffer.size() && buffer[i] != '\0'; ++i)
    if (buffer[i] != '\r' && buffer[i] != '\n') buffer[out++] = buffer[i];
  buffer.resize(out);
  if (!lineBreaks) return buffer;
  rt::Text lines;
  lines.reserve(out + (out + 63) / 64 * 2);
  for (std::size_t i = 0; i < out; i += 64) {
    lines.append(buffer, i, 64);
    lines += "\r\n";
  }
  rt::wipeText(buffer);  // the bytes may have been a secret's
  return lines;
}

}  // namespace mail
