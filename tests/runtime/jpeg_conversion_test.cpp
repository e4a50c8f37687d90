#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "runtime/files.h"
#include "runtime/jpeg_conversion.h"
#include "tests/support/test_support.h"

namespace {

void put32(rt::Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP whose left half is red and right half blue.
rt::Bytes twoColourBmp(int width, int height, int bits, bool topDown) {
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  rt::Bytes b(54 + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, 54);
  put32(b, 14, 40);
  put32(b, 18, static_cast<std::uint32_t>(width));
  put32(b, 22, static_cast<std::uint32_t>(topDown ? -height : height));
  b[26] = 1;
  b[28] = static_cast<std::uint8_t>(bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.data() + 54 + stride * y + static_cast<std::size_t>(x) * (bits / 8);
      const bool red = x < width / 2;
      p[0] = red ? 0 : 255;  // blue
      p[1] = 0;
      p[2] = red ? 255 : 0;  // red
    }
  return b;
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * components; }
};

Decoded decode(const rt::Bytes& jpeg) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  Decoded d;
  d.width = static_cast<int>(info.output_width);
  d.height = static_cast<int>(info.output_height);
  d.components = info.output_components;
  d.pixels.resize(static_cast<std::size_t>(d.width) * d.height * d.components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = d.pixels.data() + static_cast<std::size_t>(info.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return d;
}

}  // namespace

TEST(JpegConversion, WritesColourAndGreyPicturesOfBmpSources) {
  qptest::TempFolder dir;
  const struct {
    int bits;
    bool topDown;
    bool grey;
  } cases[] = {{24, false, false}, {32, true, false}, {24, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, top-down " << c.topDown << ", grey " << c.grey);
    const std::string bmp = dir.file("src.tmp"), jpg = dir.file("dsc.jpg");
    ASSERT_TRUE(rt::writeFile(bmp, twoColourBmp(37, 21, c.bits, c.topDown)));
    ASSERT_EQ(rt::convertToJpeg(bmp, jpg, c.grey, 90, true, 0), rt::kJpegWritten);
    Decoded d = decode(rt::readFile(jpg));
    ASSERT_EQ(d.width, 37);
    ASSERT_EQ(d.height, 21);
    ASSERT_EQ(d.components, c.grey ? 1 : 3);
    // Row 0 is the top row; both BMP orders hold the same picture.
    const std::uint8_t* left = d.at(4, 2);
    const std::uint8_t* right = d.at(32, 18);
    if (c.grey) {
      EXPECT_NEAR(left[0], 76, 12);   // luminance of pure red
      EXPECT_NEAR(right[0], 29, 12);  // of pure blue
    } else {
      EXPECT_GT(left[0], 200);
      EXPECT_LT(left[2], 60);
      EXPECT_LT(right[0], 60);
      EXPECT_GT(right[2], 200);
    }
  }
}

TEST(JpegConversion, QualityAndOptimisedTablesShapeTheFile) {
  qptest::TempFolder dir;
  const std::string bmp = dir.file("src.tmp");
  ASSERT_TRUE(rt::writeFile(bmp, twoColourBmp(160, 120, 24, false)));
  auto sizeOf = [&](int quality, bool optimise, int smoothing) {
    const std::string jpg = dir.file("out.jpg");
    EXPECT_EQ(rt::convertToJpeg(bmp, jpg, false, quality, optimise, smoothing), rt::kJpegWritten);
    return rt::readFile(jpg).size();
  };
  EXPECT_LT(sizeOf(90, true, 0), sizeOf(90, false, 0));
  EXPECT_LT(sizeOf(5, false, 0), sizeOf(100, false, 0));
  EXPECT_GT(sizeOf(50, true, 100), 0u);
}

TEST(JpegConversion, ResultCodes) {
  qptest::TempFolder dir;
  const std::string bmp = dir.file("src.tmp"), junk = dir.file("junk.tmp"), jpg = dir.file("dsc.jpg");
  ASSERT_TRUE(rt::writeFile(bmp, twoColourBmp(8, 8, 24, false)));
  ASSERT_TRUE(rt::writeFile(junk, rt::toBytes("GIF89a not a bitmap at all, really not")));
  rt::Bytes eightBit = twoColourBmp(8, 8, 24, false);
  eightBit[28] = 8;
  const std::string palette = dir.file("palette.bmp");
  ASSERT_TRUE(rt::writeFile(palette, eightBit));
  rt::Bytes truncated = twoColourBmp(8, 8, 24, false);
  truncated.resize(80);
  const std::string shortFile = dir.file("short.bmp");
  ASSERT_TRUE(rt::writeFile(shortFile, truncated));
  const std::string noFolder = dir.file("missing") + rt::pathSeparator() + "dsc.jpg";

  const struct {
    std::string source, destination;
    int quality, smoothing, expected;
  } cases[] = {
      {bmp, jpg, 75, 0, rt::kJpegWritten},
      {"", jpg, 75, 0, rt::kJpegBadArgument},
      {bmp, "", 75, 0, rt::kJpegBadArgument},
      {bmp, jpg, 0, 0, rt::kJpegBadArgument},
      {bmp, jpg, 101, 0, rt::kJpegBadArgument},
      {bmp, jpg, 1, -1, rt::kJpegBadArgument},
      {bmp, jpg, 100, 101, rt::kJpegBadArgument},
      {dir.file("absent.tmp"), jpg, 75, 0, rt::kJpegSourceMissing},
      {junk, jpg, 75, 0, rt::kJpegSourceUnrecognised},
      {palette, jpg, 75, 0, rt::kJpegSourceUnrecognised},
      {shortFile, jpg, 75, 0, rt::kJpegSourceUnrecognised},
      {bmp, noFolder, 75, 0, rt::kJpegNotWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination + " q" + std::to_string(c.quality) + " s" +
                 std::to_string(c.smoothing));
    EXPECT_EQ(rt::convertToJpeg(c.source, c.destination, false, c.quality, false, c.smoothing), c.expected);
  }
}

TEST(JpegConversion, EncodesPixelsHeldInMemory) {
  // Rows of a BMP image, bottom-up and top-down, read where they lie.
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const rt::Bytes bmp = twoColourBmp(64, 32, 24, topDown);
    rt::BgrPixels picture;
    picture.width = 64;
    picture.height = 32;
    picture.bytesPerPixel = 3;
    picture.topDown = topDown;
    picture.stride = 64 * 3;
    picture.pixels = bmp.data() + 54;
    const Decoded d = decode(rt::encodeJpeg(picture, false, 95, true, 0));
    ASSERT_EQ(d.width, 64);
    ASSERT_EQ(d.height, 32);
    ASSERT_EQ(d.components, 3);
    EXPECT_GT(d.at(8, 16)[0], 200);  // red on the left
    EXPECT_LT(d.at(8, 16)[2], 60);
    EXPECT_GT(d.at(56, 16)[2], 200);  // blue on the right
    EXPECT_LT(d.at(56, 16)[0], 60);

    rt::BgrPixels none = picture;
    none.pixels = nullptr;
    EXPECT_TRUE(rt::encodeJpeg(none, false, 95, true, 0).empty());
    EXPECT_TRUE(rt::encodeJpeg(picture, false, 0, true, 0).empty());
    EXPECT_TRUE(rt::encodeJpeg(picture, false, 95, true, 101).empty());
  }
}

namespace {

// Rows of noise (blue, green, red), made as they are asked for; records the asks.
class NoiseRows : public rt::JpegRowSource {
 public:
  NoiseRows(int width, int height) : width_(width), height_(height), rows_(16, std::vector<std::uint8_t>(width * 3)) {}
  bool rows(int first, int count, const std::uint8_t** out) override {
    asks.push_back({first, count});
    if (first == failAt) return false;
    for (int i = 0; i < count; ++i) {
      fill(first + i, rows_[i]);
      out[i] = rows_[i].data();
    }
    return true;
  }
  // The rows' memory is spoilt: the encoder must not read it any more.
  void allRowsTaken() override {
    ++takenCalls;
    rowsWhenTaken = asks.empty() ? 0 : asks.back().first + asks.back().second;
    for (auto& row : rows_) std::fill(row.begin(), row.end(), 0xAA);
  }
  void fill(int y, std::vector<std::uint8_t>& row) const {
    for (int x = 0; x < width_ * 3; ++x) row[x] = static_cast<std::uint8_t>((x * 7919 + y * 104729) >> 5);
  }
  std::vector<std::pair<int, int>> asks;
  int failAt = -1;
  int takenCalls = 0;
  int rowsWhenTaken = -1;

 private:
  int width_, height_;
  std::vector<std::vector<std::uint8_t>> rows_;
};

// What libjpeg makes of the same picture with its own memory destination.
rt::Bytes libjpegOwn(const NoiseRows& source, int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(width * 3);
  while (info.next_scanline < info.image_height) {
    source.fill(static_cast<int>(info.next_scanline), row);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  rt::Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace

// Rows asked for as the encoder goes, top to bottom, each once, at most 16 at
// a time; the source told once when all are taken, and nothing read of them
// after that; the bytes are libjpeg's own, also when they outgrow the first
// output piece many times over.
TEST(JpegConversion, EncodesRowsTakenAsItGoes) {
  const int width = 800, height = 601;
  NoiseRows rows(width, height);
  const rt::Bytes jpeg = rt::encodeJpeg(width, height, 3, rows, false, 100, true, 0);
  ASSERT_GT(jpeg.size(), 2u * 256 * 1024) << "noise at quality 100 is large";
  EXPECT_EQ(jpeg, libjpegOwn(rows, width, height));
  EXPECT_EQ(rows.takenCalls, 1);
  EXPECT_EQ(rows.rowsWhenTaken, height);
  int next = 0;
  for (const auto& ask : rows.asks) {
    EXPECT_EQ(ask.first, next);
    EXPECT_GE(ask.second, 1);
    EXPECT_LE(ask.second, 16);
    next += ask.second;
  }
  EXPECT_EQ(next, height);

  // A source that cannot give its rows ends the encoding with nothing.
  NoiseRows failing(width, height);
  failing.failAt = 160;
  EXPECT_TRUE(rt::encodeJpeg(width, height, 3, failing, false, 100, true, 0).empty());
  EXPECT_EQ(failing.asks.back().first, 160);
  // Arguments out of range: nothing is asked for.
  NoiseRows unused(width, height);
  EXPECT_TRUE(rt::encodeJpeg(0, height, 3, unused, false, 90, true, 0).empty());
  EXPECT_TRUE(rt::encodeJpeg(width, height, 2, unused, false, 90, true, 0).empty());
  EXPECT_TRUE(unused.asks.empty());
}
