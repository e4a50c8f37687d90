// The busy mask's darkening on pixels in memory: each pixel mixed with one
// colour at a constant opacity, as an alpha blend of a solid colour would draw
// it, in one pass and without a second picture.
#pragma once
#include <cstddef>
#include <cstdint>

namespace effects {

// pixels: width x height pixels of 32 bits (blue, green, red, unused), rows
// stride bytes apart. Each channel becomes (tint * alpha + channel * (255 -
// alpha)) / 255, rounded; alpha is clamped to 0..255 (0 changes nothing).
// red, green, blue: the tint colour's channels.
void tintPixels(std::uint8_t* pixels, int width, int height, std::size_t stride, std::uint8_t red,
                std::uint8_t green, std::uint8_t blue, int alpha);

}  // namespace effects
