#include "runtime/picture_decoder.h"

#include <cstring>

#include "runtime/dib_section.h"
#include "runtime/gdiplus.h"
#include "runtime/jpeg_decoding.h"

namespace rt {
namespace {

// A JPEG decoded straight into a 32-bit top-down DIB section.
class DibTarget : public JpegTarget {
 public:
  std::uint8_t* rows(int width, int height, std::size_t* stride) override {
    DibSection dib = makeDibSection(nullptr, width, height, 32, RowOrder::TopDown);
    if (!dib) return nullptr;
    bitmap = std::move(dib.bitmap);
    size = SIZE{width, height};
    *stride = dib.stride;
    return dib.bits;
  }
  Bitmap bitmap;
  SIZE size{0, 0};
};

}  // namespace

Bitmap decodePicture(const Bytes& file, SIZE* size) {
  if (size) *size = SIZE{0, 0};
  if (file.empty()) return Bitmap();
  // JPEG, the usual background, with libjpeg: GDI+ and its codecs are not
  // loaded for it. Anything else, and a JPEG libjpeg refuses, through GDI+.
  DibTarget jpeg;
  if (decodeJpeg(file, jpeg)) {
    if (size) *size = jpeg.size;
    return std::move(jpeg.bitmap);
  }
  if (!startGdiplus()) return Bitmap();
  GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, file.size()));
  if (!block) return Bitmap();
  void* p = GlobalLock(block.get());
  if (!p) return Bitmap();
  std::memcpy(p, file.data(), file.size());
  GlobalUnlock(block.get());

  ComRef<IStream> stream;
  if (FAILED(com::CreateStreamOnHGlobal(block.get(), FALSE, stream.out()))) return Bitmap();
  gp::GpBitmap* decoded = nullptr;
  const gp::GpStatus status = gp::GdipCreateBitmapFromStream(stream.get(), &decoded);
  GpImageOwner picture(decoded);
  if (status != gp::Ok || !decoded) return Bitmap();
  HBITMAP handle = nullptr;
  if (gp::GdipCreateHBITMAPFromBitmap(decoded, &handle, 0xFF000000) != gp::Ok) return Bitmap();
  Bitmap result(handle);
  BITMAP info{};
  if (size && GetObject(handle, sizeof info, &info)) *size = SIZE{info.bmWidth, info.bmHeight};
  return result;
}

}  // namespace rt
