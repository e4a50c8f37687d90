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

void appendBase64(const std::uint8_t* data, std::size_t size, bool lineBreaks, rt::Text* out) {
  if (size == 0 || size > 0x7fffffff / 2) return;
  const DWORD n = static_cast<DWORD>(size);
  DWORD needed = 0;
  if (!cryptBinaryToString(data, n, kCryptStringBase64, nullptr, &needed) || needed == 0) return;
  // Only the documented shape is relied on: base64 characters, CR LF pairs
  // and a terminator. The pairs are taken out and, for the line-broken form,
  // put back every 64 characters, so where a particular Crypt32 breaks its
  // lines does not matter. The bytes may be a secret's: Crypt32 writes into a
  // buffer that is wiped, never a string's own small one.
  rt::Bytes buffer(needed, 0);
  DWORD written = needed;
  if (cryptBinaryToString(data, n, kCryptStringBase64, reinterpret_cast<LPSTR>(buffer.data()), &written)) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < buffer.size() && buffer[i] != 0; ++i)
      if (buffer[i] != '\r' && buffer[i] != '\n') buffer[characters++] = buffer[i];
    const char* text = reinterpret_cast<const char*>(buffer.data());
    out->reserve(out->size() + characters + (lineBreaks ? (characters + 63) / 64 * 2 : 0));
    if (!lineBreaks) out->append(text, characters);
    else
      for (std::size_t i = 0; i < characters; i += 64) {
        out->append(text + i, characters - i < 64 ? characters - i : 64);
        *out += "\r\n";
      }
  }
  rt::wipeBytes(buffer);
}

}  // namespace mail
