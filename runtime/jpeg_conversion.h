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

// Converts the BMP file at source into a JPEG file at destination.
// quality 1..100, smoothing 0..100; optimise asks for optimised Huffman tables.
int convertToJpeg(const Text& source, const Text& destination, bool grayscale, int quality, bool optimise,
                  int smoothing);

}  // namespace rt
