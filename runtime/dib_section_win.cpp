#include "runtime/dib_section.h"

namespace rt {

DibSection makeDibSection(HDC reference, int width, int height, int bitCount, RowOrder order) {
  DibSection d;
  if (width <= 0 || height <= 0 || (bitCount != 24 && bitCount != 32)) return d;
  d.info.bmiHeader.biSize = sizeof d.info.bmiHeader;
  d.info.bmiHeader.biWidth = width;
  d.info.bmiHeader.biHeight = order == RowOrder::TopDown ? -height : height;
  d.info.bmiHeader.biPlanes = 1;
  d.info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  d.info.bmiHeader.biCompression = BI_RGB;
  d.stride = ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
  d.info.bmiHeader.biSizeImage = static_cast<DWORD>(d.stride * static_cast<std::size_t>(height));
  void* bits = nullptr;
  d.bitmap.reset(CreateDIBSection(reference, &d.info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!d.bitmap || !bits) {
    d.bitmap.reset();
    return d;
  }
  d.bits = static_cast<std::uint8_t*>(bits);
  return d;
}

}  // namespace rt
