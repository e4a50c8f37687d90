// A device-independent bitmap whose pixels the program reads and writes in
// place: the bitmap (owned), where its pixels are and how its rows lie.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "runtime/handle.h"

namespace rt {

enum class RowOrder { TopDown, BottomUp };

struct DibSection {
  Bitmap bitmap;                  // empty when it could not be made
  std::uint8_t* bits = nullptr;   // the first row in memory
  std::size_t stride = 0;         // bytes from one row to the next (rows are 4-byte aligned)
  BITMAPINFO info{};              // the layout, as GetDIBits and friends want it
  explicit operator bool() const { return bitmap && bits; }
};

// width x height pixels of bitCount bits (24 or 32), uncompressed RGB.
// reference: the DC whose palette applies (nullptr: the screen's).
DibSection makeDibSection(HDC reference, int width, int height, int bitCount, RowOrder order);

}  // namespace rt
