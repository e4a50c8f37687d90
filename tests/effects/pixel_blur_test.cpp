#include "effects/pixel_blur.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Pixels of 32 bits (blue, green, red, unused) with some slack after each row.
struct Picture {
  int width, height;
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
  Picture(int w, int h) : width(w), height(h), stride(static_cast<std::size_t>(w) * 4 + 8), bytes(stride * h + 16, 0x5A) {}
  std::uint8_t* at(int x, int y) { return bytes.data() + y * stride + x * 4; }
  void set(int x, int y, int b, int g, int r) {
    at(x, y)[0] = static_cast<std::uint8_t>(b);
    at(x, y)[1] = static_cast<std::uint8_t>(g);
    at(x, y)[2] = static_cast<std::uint8_t>(r);
    at(x, y)[3] = 0xFF;
  }
};

TEST(PixelBlur, AFlatPictureStaysAsItIsAtEverySizeAndFactor) {
  struct Case {
    int width, height, factor;
  } cases[] = {{414, 400, 4}, {10, 7, 4}, {4, 4, 4}, {5, 9, 2}, {97, 3, 3}, {1, 50, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.factor);
    Picture p(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) p.set(x, y, 10, 120, 250);
    const bool blurred = effects::blurPixels(p.bytes.data(), c.width, c.height, p.stride, c.factor);
    EXPECT_EQ(blurred, c.width / c.factor > 0 && c.height / c.factor > 0 && c.factor >= 2);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        ASSERT_EQ(p.at(x, y)[0], 10);
        ASSERT_EQ(p.at(x, y)[1], 120);
        ASSERT_EQ(p.at(x, y)[2], 250);
        ASSERT_EQ(p.at(x, y)[3], blurred ? 0 : 0xFF);
      }
    // The slack after each row is never written.
    for (int y = 0; y < c.height; ++y)
      for (std::size_t i = static_cast<std::size_t>(c.width) * 4; i < p.stride; ++i)
        ASSERT_EQ(p.bytes[y * p.stride + i], 0x5A);
  }
}

TEST(PixelBlur, TooSmallForTheFactorLeavesThePixelsAlone) {
  struct Case {
    int width, height, factor;
  } cases[] = {{3, 100, 4}, {100, 3, 4}, {100, 100, 1}, {100, 100, 0}, {0, 10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.factor);
    Picture p(c.width > 0 ? c.width : 1, c.height);
    for (int y = 0; y < c.height; ++y) p.set(0, y, y, 2 * y, 255 - y);
    const std::vector<std::uint8_t> before = p.bytes;
    EXPECT_FALSE(effects::blurPixels(p.bytes.data(), c.width, c.height, p.stride, c.factor));
    EXPECT_EQ(p.bytes, before);
  }
  EXPECT_FALSE(effects::blurPixels(nullptr, 40, 40, 160, 4));
}

TEST(PixelBlur, AnEdgeBecomesAnEvenRampAndColoursFarFromItStay) {
  // Left half yellow, right half blue, as the busy mask's test window.
  const int w = 414, h = 400;
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) x < w / 2 ? p.set(x, y, 40, 200, 240) : p.set(x, y, 200, 60, 20);
  ASSERT_TRUE(effects::blurPixels(p.bytes.data(), w, h, p.stride, 4));
  for (int y : {0, 1, 200, 398, 399}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(p.at(0, y)[2], 240);
    EXPECT_EQ(p.at(w - 1, y)[2], 20);
    EXPECT_EQ(p.at(150, y)[2], 240);
    EXPECT_EQ(p.at(260, y)[2], 20);
    int between = 0;
    for (int x = 1; x < w; ++x) {
      const int red = p.at(x, y)[2], before = p.at(x - 1, y)[2];
      ASSERT_LE(red, before) << "red never rises from left to right, at " << x;
      between += red < 235 && red > 25;
    }
    // The step spreads over a few pixels either side, not further.
    EXPECT_GE(between, 4);
    EXPECT_LE(between, 12);
  }
  // Every row alike: the edge is vertical.
  for (int x = 195; x < 220; ++x) EXPECT_EQ(p.at(x, 0)[2], p.at(x, 399)[2]) << x;
}

TEST(PixelBlur, ALoneBrightPixelSpreadsAndKeepsItsCentre) {
  const int w = 64, h = 64;
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.set(x, y, 0, 0, 0);
  for (int y = 28; y < 32; ++y)
    for (int x = 28; x < 32; ++x) p.set(x, y, 255, 255, 255);  // exactly one block of the small copy
  ASSERT_TRUE(effects::blurPixels(p.bytes.data(), w, h, p.stride, 4));
  long long total = 0;
  int brightest = 0, bx = 0, by = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      total += p.at(x, y)[1];
      if (p.at(x, y)[1] > brightest) brightest = p.at(x, y)[1], bx = x, by = y;
    }
  // About as much light as before (16 pixels of 255), spread round the same place.
  EXPECT_NEAR(static_cast<double>(total), 16.0 * 255, 16.0 * 255 * 0.15);
  EXPECT_GE(bx, 28);
  EXPECT_LE(bx, 31);
  EXPECT_GE(by, 28);
  EXPECT_LE(by, 31);
  EXPECT_LT(brightest, 255);
  EXPECT_EQ(p.at(10, 10)[1], 0);
  EXPECT_EQ(p.at(24, 30)[1], 0);
  EXPECT_GT(p.at(26, 30)[1], 0);
}

}  // namespace
