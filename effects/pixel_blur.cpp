#include "effects/pixel_blur.h"

#include <memory>
#include <new>

namespace effects {
namespace {

// Where each of n output positions falls between the m samples of the small
// copy, pixel centres matched: the sample to its left (or above) and its
// weight towards the next one, in 256ths. Outside the outer sample centres
// the outer samples hold.
struct Tap {
  int index;
  int weight;
};

void placeTaps(Tap* taps, int n, int m) {
  for (int i = 0; i < n; ++i) {
    // Centre of output i in small-copy pixels, in 256ths: (i + 0.5) * m / n - 0.5.
    const long long position = (static_cast<long long>(2 * i + 1) * m * 256) / (2LL * n) - 128;
    if (position <= 0) {
      taps[i] = Tap{0, 0};
    } else if (position >= static_cast<long long>(m - 1) * 256) {
      taps[i] = Tap{m - 1, 0};
    } else {
      taps[i] = Tap{static_cast<int>(position >> 8), static_cast<int>(position & 255)};
    }
  }
}

}  // namespace

bool blurPixels(std::uint8_t* pixels, int width, int height, std::size_t stride, int factor) {
  if (pixels == nullptr || width <= 0 || height <= 0 || factor < 2) return false;
  const int sw = width / factor, sh = height / factor;
  if (sw == 0 || sh == 0) return false;
  const std::size_t smallPixels = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
  std::unique_ptr<std::uint8_t[]> small(new (std::nothrow) std::uint8_t[smallPixels * 3]);
  std::unique_ptr<std::uint32_t[]> sums(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(sw) * 3]);
  std::unique_ptr<int[]> columnStart(new (std::nothrow) int[static_cast<std::size_t>(sw) + 1]);
  std::unique_ptr<Tap[]> columnTaps(new (std::nothrow) Tap[static_cast<std::size_t>(width)]);
  std::unique_ptr<Tap[]> rowTaps(new (std::nothrow) Tap[static_cast<std::size_t>(height)]);
  std::unique_ptr<std::uint32_t[]> blended(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(sw) * 3]);
  if (!small || !sums || !columnStart || !columnTaps || !rowTaps || !blended) return false;

  // Reduce: small pixel (x, y) is the rounded mean of the block of columns
  // [x * width / sw, (x + 1) * width / sw) and the rows likewise.
  for (int x = 0; x <= sw; ++x) columnStart[x] = static_cast<int>(static_cast<long long>(x) * width / sw);
  for (int y = 0; y < sh; ++y) {
    const int top = static_cast<int>(static_cast<long long>(y) * height / sh);
    const int bottom = static_cast<int>(static_cast<long long>(y + 1) * height / sh);
    for (int i = 0; i < sw * 3; ++i) sums[i] = 0;
    for (int row = top; row < bottom; ++row) {
      const std::uint8_t* p = pixels + static_cast<std::size_t>(row) * stride;
      for (int x = 0; x < sw; ++x) {
        std::uint32_t b = 0, g = 0, r = 0;
        for (int column = columnStart[x]; column < columnStart[x + 1]; ++column) {
          b += p[column * 4];
          g += p[column * 4 + 1];
          r += p[column * 4 + 2];
        }
        sums[x * 3] += b;
        sums[x * 3 + 1] += g;
        sums[x * 3 + 2] += r;
      }
    }
    std::uint8_t* out = small.get() + static_cast<std::size_t>(y) * sw * 3;
    for (int x = 0; x < sw; ++x) {
      const std::uint32_t count = static_cast<std::uint32_t>((columnStart[x + 1] - columnStart[x]) * (bottom - top));
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<std::uint8_t>((sums[x * 3 + c] + count / 2) / count);
    }
  }

  // Stretch back: each row from the two small rows around it, then each pixel
  // from the two blended samples around it.
  placeTaps(columnTaps.get(), width, sw);
  placeTaps(rowTaps.get(), height, sh);
  for (int y = 0; y < height; ++y) {
    const Tap rowTap = rowTaps[y];
    const std::uint8_t* upper = small.get() + static_cast<std::size_t>(rowTap.index) * sw * 3;
    const std::uint8_t* lower = rowTap.index + 1 < sh ? upper + static_cast<std::size_t>(sw) * 3 : upper;
    const std::uint32_t down = static_cast<std::uint32_t>(rowTap.weight), up = 256 - down;
    for (int i = 0; i < sw * 3; ++i) blended[i] = upper[i] * up + lower[i] * down;
    std::uint8_t* p = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const Tap columnTap = columnTaps[x];
      const std::uint32_t* left = blended.get() + columnTap.index * 3;
      const std::uint32_t* right = columnTap.index + 1 < sw ? left + 3 : left;
      const std::uint32_t toRight = static_cast<std::uint32_t>(columnTap.weight), toLeft = 256 - toRight;
      for (int c = 0; c < 3; ++c) p[x * 4 + c] = static_cast<std::uint8_t>((left[c] * toLeft + right[c] * toRight + 32768) >> 16);
      p[x * 4 + 3] = 0;
    }
  }
  return true;
}

}  // namespace effects
