#include "runtime/picture_decoder.h"

#include <cstring>

#include "runtime/external_function.h"
#include "runtime/gdiplus_session.h"

namespace rt {
namespace {

using GpBitmap = void;
const ExternalFunction<int(WINAPI*)(IStream*, GpBitmap**)> gdipCreateBitmapFromStream{"gdiplus.dll",
                                                                                     "GdipCreateBitmapFromStream"};
const ExternalFunction<int(WINAPI*)(GpBitmap*, HBITMAP*, DWORD)> gdipCreateHBITMAPFromBitmap{
    "gdiplus.dll", "GdipCreateHBITMAPFromBitmap"};
const ExternalFunction<int(WINAPI*)(GpBitmap*)> gdipDisposeImage{"gdiplus.dll", "GdipDisposeImage"};

// Owns a GDI+ bitmap.
class GdiplusBitmap {
 public:
  GdiplusBitmap() = default;
  GdiplusBitmap(const GdiplusBitmap&) = delete;
  GdiplusBitmap& operator=(const GdiplusBitmap&) = delete;
  ~GdiplusBitmap() { if (p_) gdipDisposeImage(p_); }
  GpBitmap** out() { return &p_; }
  GpBitmap* get() const { return p_; }

 private:
  GpBitmap* p_ = nullptr;
};

}  // namespace

Bitmap decodePicture(const Bytes& file, SIZE* size) {
  if (size) *size = SIZE{0, 0};
  if (file.empty() || !ensureGdiplusStarted()) return Bitmap();
  GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, file.size()));
  if (!block) return Bitmap();
  void* p = GlobalLock(block.get());
  if (!p) return Bitmap();
  std::memcpy(p, file.data(), file.size());
  GlobalUnlock(block.get());

  ComRef<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block.get(), FALSE, stream.out()))) return Bitmap();
  GdiplusBitmap picture;
  if (gdipCreateBitmapFromStream(stream.get(), picture.out()) != 0 || !picture.get()) return Bitmap();
  HBITMAP handle = nullptr;
  if (gdipCreateHBITMAPFromBitmap(picture.get(), &handle, 0xFF000000) != 0) return Bitmap();
  Bitmap result(handle);
  BITMAP info{};
  if (size && GetObject(handle, sizeof info, &info)) *size = SIZE{info.bmWidth, info.bmHeight};
  return result;
}

}  // namespace rt
