// Reading JPEG pictures with libjpeg, straight into memory the caller provides.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/text.h"

namespace rt {

// Where a decoded picture goes: called once with its size, it returns the
// first of height rows of width pixels (blue, green, red, unused) that lie
// stride bytes apart, top row first; nullptr to stop.
class JpegTarget {
 public:
  virtual std::uint8_t* rows(int width, int height, std::size_t* stride) = 0;

 protected:
  ~JpegTarget() = default;
};

// Decodes a baseline or progressive JPEG in colour or grey. False, with the
// target's rows in an undefined state, when the bytes are no JPEG, are cut
// short or damaged, hold colours libjpeg cannot give as RGB (CMYK), or the
// target gave no rows.
bool decodeJpeg(const Bytes& file, JpegTarget& target);

}  // namespace rt
