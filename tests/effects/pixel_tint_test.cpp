#include "effects/pixel_tint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A 3 x 2 picture of one colour, rows 16 bytes apart (4 bytes of slack each),
// every pixel's fourth byte and the slack set to markers.
struct Picture {
  static constexpr int kWidth = 3, kHeight = 2;
  static constexpr std::size_t kStride = 16;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kStride * kHeight, 0xEE);
  Picture(int b, int g, int r) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = bytes.data() + y * kStride + x * 4;
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = 0x77;
      }
  }
};

TEST(PixelTint, EachChannelIsMixedWithTheTintAndNothingElseIsTouched) {
  struct Case {
    int b, g, r;          // picture
    int tb, tg, tr;       // tint
    int alpha;
    int eb, eg, er;       // expected
  } cases[] = {
      {200, 100, 0, 0, 0, 0, 50, 161, 80, 0},          // the busy mask: black at 50 keeps 205/255
      {255, 255, 255, 0, 0, 0, 128, 127, 127, 127},
      {0, 0, 0, 255, 255, 255, 128, 128, 128, 128},
      {10, 20, 30, 40, 50, 60, 255, 40, 50, 60},       // fully opaque: the tint
      {10, 20, 30, 40, 50, 60, 400, 40, 50, 60},       // clamped to 255
      {10, 20, 30, 40, 50, 60, 0, 10, 20, 30},         // nothing
      {10, 20, 30, 40, 50, 60, -5, 10, 20, 30},        // clamped to 0
      {0, 128, 255, 255, 0, 0, 1, 1, 127, 254},       // the smallest step rounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha << ", picture " << c.b << "/" << c.g << "/" << c.r);
    Picture p(c.b, c.g, c.r);
    effects::tintPixels(p.bytes.data(), Picture::kWidth, Picture::kHeight, Picture::kStride,
                        static_cast<std::uint8_t>(c.tr), static_cast<std::uint8_t>(c.tg),
                        static_cast<std::uint8_t>(c.tb), c.alpha);
    for (int y = 0; y < Picture::kHeight; ++y) {
      const std::uint8_t* row = p.bytes.data() + y * Picture::kStride;
      for (int x = 0; x < Picture::kWidth; ++x) {
        EXPECT_EQ(row[x * 4], c.eb);
        EXPECT_EQ(row[x * 4 + 1], c.eg);
        EXPECT_EQ(row[x * 4 + 2], c.er);
        EXPECT_EQ(row[x * 4 + 3], 0x77);
      }
      for (std::size_t i = Picture::kWidth * 4; i < Picture::kStride; ++i) EXPECT_EQ(row[i], 0xEE);
    }
  }
}

}  // namespace
