// The two embedded drop-shadow frames and the process-wide pictures decoded from them.
#pragma once
#include <cstddef>

#include "effects/memory_image.h"

namespace effects {

// 100 x 100 RGBA PNG files, pure black: a 5-pixel frame with straight-edge
// alpha 15, 31, 53, 79, 111 (outermost first) and a 10-pixel frame with
// 11 ... 137 (124 innermost on the right and bottom edges), rounded fading
// corners and a fully transparent inside.
extern const unsigned char shadowPicture5[];
extern const std::size_t shadowPicture5Size;
extern const unsigned char shadowPicture10[];
extern const std::size_t shadowPicture10Size;

// Empty until the first shadow redraw that needs them, then kept for the run.
// Used only on the thread that owns the shadowed windows.
extern MemoryImage& shadowImage5;
extern MemoryImage& shadowImage10;

// Releases both pictures (the program's exit routine calls this).
void releaseShadowImages();

}  // namespace effects
