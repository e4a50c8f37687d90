#include "runtime/picture_decoder.h"

#include <cstring>

#include "runtime/gdiplus.h"

namespace rt {

Bitmap decodePicture(const Bytes& file, SIZE* size) {
  if (size) *size = SIZE{0, 0};
  if (file.empty() || !startGdiplus()) return Bitmap();
  GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, file.size()));
  if (!block) return Bitmap();
  void* p = GlobalLock(block.get());
  if (!p) return Bitmap();
  std::memcpy(p, file.data(), file.size());
  GlobalUnlock(block.get());

  ComRef<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block.get(), FALSE, stream.out()))) return Bitmap();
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
