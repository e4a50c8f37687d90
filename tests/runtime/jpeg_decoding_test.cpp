#include "runtime/jpeg_decoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

// A picture whose left half is red and right half blue, as JPEG bytes.
rt::Bytes twoColourJpeg(int width, int height, bool grey, bool progressive = false, bool cmyk = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = cmyk ? 4 : 3;
  info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  if (grey) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * info.input_components);
  for (int x = 0; x < width; ++x) {
    unsigned char* p = &row[static_cast<std::size_t>(x) * info.input_components];
    const bool red = x < width / 2;
    if (cmyk) {  // cyan, magenta, yellow, black
      p[0] = red ? 0 : 255;
      p[1] = 255;
      p[2] = red ? 255 : 0;
      p[3] = 0;
    } else {
      p[0] = red ? 255 : 0;
      p[1] = 0;
      p[2] = red ? 0 : 255;
    }
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  rt::Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Rows with some slack after each, to show that the stride is kept.
class Rows : public rt::JpegTarget {
 public:
  std::uint8_t* rows(int width, int height, std::size_t* stride) override {
    ++calls;
    this->width = width;
    this->height = height;
    this->stride = static_cast<std::size_t>(width) * 4 + 12;
    *stride = this->stride;
    bytes.assign(this->stride * height, 0xA5);
    return refuse ? nullptr : bytes.data();
  }
  const std::uint8_t* at(int x, int y) const { return bytes.data() + y * stride + x * 4; }
  bool refuse = false;
  int calls = 0, width = 0, height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bytes;
};

TEST(JpegDecoding, ColourGreyAndProgressivePicturesComeOutAsBlueGreenRedRows) {
  const struct {
    const char* name;
    bool grey, progressive;
  } cases[] = {{"colour", false, false}, {"grey", true, false}, {"progressive", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows;
    ASSERT_TRUE(rt::decodeJpeg(twoColourJpeg(37, 21, c.grey, c.progressive), rows));
    EXPECT_EQ(rows.calls, 1);
    ASSERT_EQ(rows.width, 37);
    ASSERT_EQ(rows.height, 21);
    const std::uint8_t* left = rows.at(3, 10);
    const std::uint8_t* right = rows.at(33, 10);
    if (c.grey) {
      EXPECT_NEAR(left[0], 76, 12);  // luminance of red, in all three
      EXPECT_EQ(left[0], left[1]);
      EXPECT_EQ(left[1], left[2]);
      EXPECT_NEAR(right[2], 29, 12);  // of blue
    } else {
      EXPECT_LT(left[0], 40);  // blue
      EXPECT_GT(left[2], 215);  // red
      EXPECT_GT(right[0], 215);
      EXPECT_LT(right[2], 40);
    }
    for (int y = 0; y < 21; ++y) {
      EXPECT_EQ(rows.at(0, y)[3], 0xFF);
      for (std::size_t i = 37 * 4; i < rows.stride; ++i) ASSERT_EQ(rows.bytes[y * rows.stride + i], 0xA5);
    }
  }
}

TEST(JpegDecoding, RefusesWhatItCannotShowWhole) {
  rt::Bytes cut = twoColourJpeg(64, 64, false);
  cut.resize(cut.size() / 2);
  rt::Bytes damaged = twoColourJpeg(64, 64, false);
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i) damaged[i] = 0xFF;
  const struct {
    const char* name;
    rt::Bytes bytes;
  } cases[] = {{"empty", {}},
               {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}},
               {"a JPEG start only", {0xFF, 0xD8, 0xFF}},
               {"cut short", cut},
               {"damaged", damaged},
               {"cmyk", twoColourJpeg(16, 16, false, false, true)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows;
    EXPECT_FALSE(rt::decodeJpeg(c.bytes, rows));
  }
  Rows refusing;
  refusing.refuse = true;
  EXPECT_FALSE(rt::decodeJpeg(twoColourJpeg(8, 8, false), refusing));
  EXPECT_EQ(refusing.calls, 1);
}

}  // namespace
