#include "effects/shadow_pictures.h"

namespace effects {

// Never destroyed by the C++ runtime: the process may end while GDI+ is already
// detached, so the exit routine releases them instead.
MemoryImage& shadowImage5 = *new MemoryImage;
MemoryImage& shadowImage10 = *new MemoryImage;

void releaseShadowImages() {
  shadowImage5.clear();
  shadowImage10.clear();
}

}  // namespace effects
