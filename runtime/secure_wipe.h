// Overwriting secrets (a mailbox password, the lines that carried it) with
// zeros before their memory is given back, in a way the compiler keeps.
#pragma once
#include <cstddef>

#include "runtime/text.h"

namespace rt {

void wipe(void* memory, std::size_t size);
// The whole buffer, then empties it.
void wipe(Text& text);
void wipe(Bytes& bytes);

}  // namespace rt
