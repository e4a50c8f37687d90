#include "effects/pixel_tint.h"

#include <algorithm>

namespace effects {

void tintPixels(std::uint8_t* pixels, int width, int height, std::size_t stride, std::uint8_t red,
                std::uint8_t green, std::uint8_t blue, int alpha) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == 0) return;
  // Every channel value has one result: a table per channel instead of a
  // division per byte.
  std::uint8_t table[3][256];
  const int tint[3] = {blue, green, red};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      table[c][v] = static_cast<std::uint8_t>((tint[c] * alpha + v * (255 - alpha) + 127) / 255);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = table[0][p[0]];
      p[1] = table[1][p[1]];
      p[2] = table[2][p[2]];
    }
  }
}

}  // namespace effects
