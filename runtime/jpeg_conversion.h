// Writing pictures as JPEG files with libjpeg.
#pragma once
#include "runtime/text.h"

namespace rt {

enum JpegResult : int {
  kJpegWritten = 1,
  kJpegSourceMissing = -1,       // the source file cannot be read
  kJpegSourceUnrecognised = -2,  // not a 24- or 32-bit uncompressed BMP
  kJpegNotWritten = -4,          // encoding failed or the destination cannot be written
  kJpegBadArgument = -7,         // a path is empty or a value is out of range
};

// Rows of blue, green, red pixels in memory (a fourth, unused byte per pixel
// when bytesPerPixel is 4), bottom row first unless topDown.
struct BgrPixels {
  int width = 0, height = 0, bytesPerPixel = 3;
  bool topDown = false;
  std::size_t stride = 0;  // bytes from one row to the next
  const std::uint8_t* pixels = nullptr;
};

// The picture as JPEG bytes; empty when an argument is out of range or
// libjpeg fails. quality 1..100, smoothing 0..100.
Bytes encodeJpeg(const BgrPixels& picture, bool grayscale, int quality, bool optimise, int smoothing);

// Where encodeJpeg takes a picture's rows from as it goes, top row first, so
// that the picture need never lie whole in memory.
class JpegRowSource {
 public:
  // Points out[0 .. count-1] at rows first .. first+count-1 (blue, green, red
  // and, with 4 bytes a pixel, one unused byte), valid until the next call;
  // count is at most 16. False stops the encoding.
  virtual bool rows(int first, int count, const std::uint8_t** out) = 0;
  // Every row has been taken: what holds them may go before the encoder
  // writes its output (with optimised tables, its second pass).
  virtual void allRowsTaken() {}

 protected:
  ~JpegRowSource() = default;
};

// The same for a width x height picture whose rows come from source.
Bytes encodeJpeg(int width, int height, int bytesPerPixel, JpegRowSource& source, bool grayscale, int quality,
                 bool optimise, int smoothing);

// Converts the BMP file at source into a JPEG file at destination.
// quality 1..100, smoothing 0..100; optimise asks for optimised Huffman tables.
int convertToJpeg(const Text& source, const Text& destination, bool grayscale, int quality, bool optimise,
                  int smoothing);

}  // namespace rt
