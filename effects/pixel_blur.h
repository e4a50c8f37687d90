// The busy mask's blur on pixels in memory: the picture reduced by a factor
// (each small pixel the average of the block it covers) and stretched back
// with bilinear interpolation. Its cost is two passes over the picture,
// whatever the factor.
#pragma once
#include <cstddef>
#include <cstdint>

namespace effects {

// pixels: width x height pixels of 32 bits (blue, green, red, unused), rows
// stride bytes apart. Blurred in place; the fourth byte of each pixel becomes
// 0. Reduced to width / factor x height / factor (truncated): false, and
// nothing changed, when either is 0 or factor is below 2, or when the small
// copy cannot be allocated.
bool blurPixels(std::uint8_t* pixels, int width, int height, std::size_t stride, int factor);

}  // namespace effects
