#include "runtime/dib_section.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A pixel drawn at the top-left corner lands in the first row in memory for a
// top-down section and in the last for a bottom-up one; rows are padded to 4 bytes.
TEST(DibSection, RowsLieAsAskedAndArePaddedToFourBytes) {
  struct Case {
    int width, height, bitCount;
    rt::RowOrder order;
    std::size_t stride;
  } cases[] = {
      {3, 2, 24, rt::RowOrder::TopDown, 12},   // 9 bytes of pixels, 3 of padding
      {5, 3, 24, rt::RowOrder::BottomUp, 16},  // 15 + 1
      {4, 2, 24, rt::RowOrder::TopDown, 12},   // no padding
      {3, 2, 32, rt::RowOrder::BottomUp, 12},
      {1, 1, 32, rt::RowOrder::TopDown, 4},
  };
  rt::MemoryDc dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bitCount
                                      << (c.order == rt::RowOrder::TopDown ? " top-down" : " bottom-up"));
    rt::DibSection dib = rt::makeDibSection(dc.get(), c.width, c.height, c.bitCount, c.order);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib.stride, c.stride);
    BITMAP described{};
    ASSERT_TRUE(GetObjectA(dib.bitmap.get(), sizeof described, &described));
    EXPECT_EQ(described.bmWidth, c.width);
    EXPECT_EQ(described.bmHeight, c.height);
    EXPECT_EQ(described.bmBitsPixel, c.bitCount);
    EXPECT_EQ(static_cast<std::size_t>(described.bmWidthBytes), c.stride);
    {
      rt::SelectObjectScope select(dc.get(), dib.bitmap.get());
      PatBlt(dc.get(), 0, 0, c.width, c.height, BLACKNESS);
      SetPixel(dc.get(), 0, 0, RGB(10, 20, 30));
      GdiFlush();
    }
    const std::size_t row = c.order == rt::RowOrder::TopDown ? 0 : static_cast<std::size_t>(c.height - 1);
    const std::uint8_t* corner = dib.bits + row * dib.stride;
    EXPECT_EQ(corner[0], 30);  // blue, green, red
    EXPECT_EQ(corner[1], 20);
    EXPECT_EQ(corner[2], 10);
    // GetDIBits with the section's own layout reads the same bytes back.
    std::vector<std::uint8_t> copy(dib.stride * static_cast<std::size_t>(c.height));
    BITMAPINFO layout = dib.info;
    ASSERT_EQ(GetDIBits(dc.get(), dib.bitmap.get(), 0, static_cast<UINT>(c.height), copy.data(), &layout,
                        DIB_RGB_COLORS),
              c.height);
    EXPECT_EQ(copy[row * dib.stride + 2], 10);
  }
}

TEST(DibSection, SizesAndDepthsItCannotMakeGiveAnEmptySection) {
  struct Case {
    int width, height, bitCount;
  } cases[] = {{0, 4, 32}, {4, 0, 32}, {-2, 4, 24}, {4, 4, 8}, {4, 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bitCount);
    rt::DibSection dib = rt::makeDibSection(nullptr, c.width, c.height, c.bitCount, rt::RowOrder::TopDown);
    EXPECT_FALSE(dib);
    EXPECT_EQ(dib.bits, nullptr);
  }
}

}  // namespace
