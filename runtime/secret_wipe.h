// Overwrites memory that held a secret (a password, an AUTH line, their base64
// form) before it is freed or reused; the compiler may not drop the writes.
#pragma once
#include <cstddef>

#include "runtime/text.h"

namespace rt {

void wipeMemory(void* data, std::size_t size);
// The whole allocation (its capacity, not only its size), then empties it.
void wipeText(Text& text);
void wipeBytes(Bytes& bytes);

// Wipes a text that held a secret when the scope ends, however it ends.
class WipedAtExit {
 public:
  explicit WipedAtExit(Text& text) : text_(text) {}
  ~WipedAtExit() { wipeText(text_); }
  WipedAtExit(const WipedAtExit&) = delete;
  WipedAtExit& operator=(const WipedAtExit&) = delete;

 private:
  Text& text_;
};

}  // namespace rt
