#include "effects/shadow_pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "effects/gdiplus_startup.h"
#include "tests/effects/test_window.h"

namespace {

// Alpha of every pixel of a picture, [row][column], checking that every pixel is black.
std::vector<std::vector<int>> alphaOfPicture(const unsigned char* bytes, std::size_t size) {
  effects::MemoryImage image;
  EXPECT_TRUE(image.loadFromBytes(bytes, size));
  EXPECT_EQ(image.getWidth(), 100);
  EXPECT_EQ(image.getHeight(), 100);
  auto pixels = effects::test::decodedArgb(image.getImage(), 100, 100);
  std::vector<std::vector<int>> alpha(100, std::vector<int>(100, -1));
  if (pixels.size() != 10000u) {
    ADD_FAILURE() << "picture not decoded";
    return alpha;
  }
  int coloured = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      std::uint32_t p = pixels[y * 100 + x];
      alpha[y][x] = effects::test::alphaOf(p);
      if (alpha[y][x] != 0 && (p & 0xFFFFFF) != 0) ++coloured;
    }
  EXPECT_EQ(coloured, 0) << "pixels that are not pure black";
  return alpha;
}

struct Frame {
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
  std::vector<int> nearEdge;  // top and left edges, outermost pixel first
  std::vector<int> farEdge;   // right and bottom edges, outermost pixel first
  int straightFrom;           // the first pixel from a corner where an edge is straight
};

std::vector<Frame> frames() {
  return {
      {"shadowPicture5", effects::shadowPicture5, effects::shadowPicture5Size, {15, 31, 53, 79, 111},
       {15, 31, 53, 79, 111}, 11},
      {"shadowPicture10", effects::shadowPicture10, effects::shadowPicture10Size,
       {11, 19, 28, 40, 53, 68, 85, 105, 122, 137}, {11, 19, 28, 40, 53, 68, 85, 105, 122, 124}, 17},
  };
}

class ShadowPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(effects::startGdiplus()); }
};

TEST_F(ShadowPicturesTest, StraightEdgesFollowTheProfilesAndTheInsideIsClear) {
  for (const Frame& f : frames()) {
    SCOPED_TRACE(f.name);
    auto a = alphaOfPicture(f.bytes, f.size);
    const int n = static_cast<int>(f.nearEdge.size());
    for (int along = f.straightFrom; along < 100 - f.straightFrom; ++along) {
      for (int depth = 0; depth < n; ++depth) {
        SCOPED_TRACE(::testing::Message() << "along " << along << ", depth " << depth);
        EXPECT_EQ(a[depth][along], f.nearEdge[depth]) << "top";
        EXPECT_EQ(a[along][depth], f.nearEdge[depth]) << "left";
        EXPECT_EQ(a[along][99 - depth], f.farEdge[depth]) << "right";
        EXPECT_EQ(a[99 - depth][along], f.farEdge[depth]) << "bottom";
      }
    }
    int inside = 0;
    for (int y = n; y < 100 - n; ++y)
      for (int x = n; x < 100 - n; ++x) inside += a[y][x] != 0;
    EXPECT_EQ(inside, 0) << "pixels inside the frame that are not transparent";
  }
}

TEST_F(ShadowPicturesTest, FivePixelCornerMatchesItsTableAndIsMirrored) {
  const int table[5][11] = {
      {0, 0, 0, 0, 3, 6, 9, 12, 13, 14, 15},
      {0, 0, 1, 7, 11, 16, 21, 25, 28, 30, 31},
      {0, 1, 8, 14, 21, 29, 37, 43, 47, 50, 52},
      {0, 7, 14, 23, 34, 46, 57, 65, 72, 76, 78},
      {2, 11, 21, 34, 50, 66, 81, 93, 102, 107, 110},
  };
  auto a = alphaOfPicture(effects::shadowPicture5, effects::shadowPicture5Size);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c <= 10; ++c) {
      SCOPED_TRACE(::testing::Message() << "row " << r << ", column " << c);
      EXPECT_EQ(a[r][c], table[r][c]);
      if (c >= 5) {
        EXPECT_NEAR(a[c][r], table[r][c], 1) << "transposed";
      }
    }
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      SCOPED_TRACE(::testing::Message() << "x " << x << ", y " << y);
      ASSERT_EQ(a[y][x], a[y][99 - x]);
      ASSERT_EQ(a[y][x], a[99 - y][x]);
    }
}

TEST_F(ShadowPicturesTest, TenPixelCornersFadeToNothingAndMirrorClosely) {
  auto a = alphaOfPicture(effects::shadowPicture10, effects::shadowPicture10Size);
  EXPECT_EQ(a[0][0], 0);
  EXPECT_EQ(a[0][99], 0);
  EXPECT_EQ(a[99][0], 0);
  EXPECT_EQ(a[99][99], 0);
  int worst = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      worst = std::max(worst, std::abs(a[y][x] - a[y][99 - x]));
      worst = std::max(worst, std::abs(a[y][x] - a[99 - y][x]));
    }
  EXPECT_LE(worst, 13);
  // Along the outermost row the frame grows from nothing towards its edge value.
  int previous = 0;
  for (int x = 0; x < 17; ++x) {
    SCOPED_TRACE(x);
    EXPECT_GE(a[0][x], previous);
    EXPECT_LE(a[0][x], 11);
    previous = a[0][x];
  }
  EXPECT_LT(a[0][8], 11);
}

}  // namespace
