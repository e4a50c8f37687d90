// Pictures of the screen or of one window as BMP file images.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace rt {

// A complete 24-bit BMP file image (14-byte "BM" header, info header, pixels)
// of the whole screen (window omitted) or of the window's rectangle on the
// screen. For width and height each: 0 keeps the natural size, a negative
// value is a percentage of it (at least 10), a positive value is pixels.
// Empty on failure.
Bytes screenSnapshot(HWND window = nullptr, int width = 0, int height = 0);

}  // namespace rt
