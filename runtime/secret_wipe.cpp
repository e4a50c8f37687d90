#include "runtime/secret_wipe.h"

namespace rt {

void wipeText(Text& text) {
  text.resize(text.capacity());  // no reallocation: the bytes past the size are wiped too
  if (!text.empty()) wipeMemory(&text[0], text.size());
  text.clear();
}

void wipeBytes(Bytes& bytes) {
  bytes.resize(bytes.capacity());
  if (!bytes.empty()) wipeMemory(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace rt
