#include "runtime/secure_wipe.h"

namespace rt {

void wipe(void* memory, std::size_t size) {
  // Stores through a volatile pointer are never dropped as dead, which is
  // what SecureZeroMemory does as well.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
  while (size--) *p++ = 0;
}

void wipe(Text& text) {
  // The whole capacity: a shorter value may have followed a longer one.
  text.resize(text.capacity());
  wipe(&text[0], text.size());
  text.clear();
}

void wipe(Bytes& bytes) {
  bytes.resize(bytes.capacity());
  if (!bytes.empty()) wipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace rt
