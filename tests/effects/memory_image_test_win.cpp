#include "effects/memory_image.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <string>

#include "effects/gdiplus_startup.h"
#include "effects/shadow_pictures.h"
#include "tests/effects/test_window.h"

namespace {

using effects::MemoryImage;

class MemoryImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(effects::startGdiplus()); }
};

SIZE_T committedBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;  // the process's committed private memory
}

TEST_F(MemoryImageTest, BothShadowPicturesDecodeAsHundredByHundred) {
  struct Case {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
    int outermostAlpha;
  } cases[] = {{"shadowPicture5", effects::shadowPicture5, effects::shadowPicture5Size, 15},
               {"shadowPicture10", effects::shadowPicture10, effects::shadowPicture10Size, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryImage image;
    EXPECT_EQ(image.getWidth(), 0);  // nothing loaded: no GDI+ needed
    EXPECT_EQ(image.getImage(), nullptr);
    ASSERT_TRUE(image.loadFromBytes(c.bytes, c.size));
    ASSERT_NE(image.getImage(), nullptr);
    EXPECT_EQ(image.getWidth(), 100);
    EXPECT_EQ(image.getHeight(), 100);
    int w = 0, h = 0;
    image.getSize(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    // The decoded bitmap is the picture itself, not just its header.
    auto pixels = effects::test::decodedArgb(image.getImage(), 100, 100);
    ASSERT_EQ(pixels.size(), 10000u);
    EXPECT_EQ(effects::test::alphaOf(pixels[50]), c.outermostAlpha);
    image.clear();
    EXPECT_EQ(image.getImage(), nullptr);
    EXPECT_EQ(image.getWidth(), 0);
  }
}

TEST_F(MemoryImageTest, ShortAndNonPictureBytesFail) {
  const std::string text = "This is a line of plain text and certainly not a picture file.";
  struct Case {
    const char* name;
    rt::Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"four bytes", {0x89, 'P', 'N', 'G'}},
      {"text", rt::Bytes(text.begin(), text.end())},
      {"truncated PNG", rt::Bytes(effects::shadowPicture5, effects::shadowPicture5 + 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryImage image;
    EXPECT_FALSE(image.loadFromBytes(c.bytes));
    EXPECT_EQ(image.getImage(), nullptr);
    EXPECT_EQ(image.getWidth(), 0);
    EXPECT_EQ(image.getHeight(), 0);
  }
}

TEST_F(MemoryImageTest, AFailedLoadDropsThePictureBefore) {
  MemoryImage image;
  ASSERT_TRUE(image.loadFromBytes(effects::shadowPicture5, effects::shadowPicture5Size));
  EXPECT_FALSE(image.loadFromBytes(rt::Bytes{1, 2, 3, 4}));
  EXPECT_EQ(image.getImage(), nullptr);
  EXPECT_EQ(image.getWidth(), 0);
}

TEST_F(MemoryImageTest, LoadingAgainReleasesTheFirstPicture) {
  MemoryImage image;
  ASSERT_TRUE(image.loadFromBytes(effects::shadowPicture5, effects::shadowPicture5Size));
  ASSERT_TRUE(image.loadFromBytes(effects::shadowPicture10, effects::shadowPicture10Size));
  // The object now shows the second picture: row 9 of the 10-pixel frame is its innermost ring.
  auto pixels = effects::test::decodedArgb(image.getImage(), 100, 100);
  ASSERT_EQ(pixels.size(), 10000u);
  EXPECT_EQ(effects::test::alphaOf(pixels[9 * 100 + 50]), 137);

  // Each decoded picture holds 40 KB of pixels; keeping the earlier ones would
  // add 80 MB over these loads.
  for (int i = 0; i < 50; ++i) image.loadFromBytes(effects::shadowPicture5, effects::shadowPicture5Size);
  const SIZE_T before = committedBytes();
  ASSERT_GT(before, 0u);
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(image.loadFromBytes(i % 2 ? effects::shadowPicture5 : effects::shadowPicture10,
                                    i % 2 ? effects::shadowPicture5Size : effects::shadowPicture10Size));
  const SIZE_T after = committedBytes();
  EXPECT_LT(after, before + 8 * 1024 * 1024) << "before " << before << ", after " << after;
}

}  // namespace
