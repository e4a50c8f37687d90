#include "effects/memory_image.h"

#include <cstring>

namespace effects {

void MemoryImage::clear() {
  // The bitmap may still read from the stream, and the stream does not own the memory.
  bitmap_.reset();
  stream_.reset();
  memory_.reset();
  cachedWidth_ = 0;
  cachedHeight_ = 0;
}

bool MemoryImage::loadFromBytes(const std::uint8_t* data, std::size_t size) {
  clear();
  if (data == nullptr || size <= 4) return false;
  memory_.reset(GlobalAlloc(GMEM_MOVEABLE, size));
  if (!memory_) return false;
  if (rt::com::CreateStreamOnHGlobal(memory_.get(), FALSE, stream_.out()) != S_OK || !stream_) return false;
  void* target = GlobalLock(memory_.get());
  if (target == nullptr) return false;
  std::memcpy(target, data, size);
  GlobalUnlock(memory_.get());
  // The block may be larger than asked for; the stream must end where the picture does.
  ULARGE_INTEGER length;
  length.QuadPart = size;
  stream_->SetSize(length);
  rt::gp::GpBitmap* bitmap = nullptr;
  rt::gp::GdipCreateBitmapFromStream(stream_.get(), &bitmap);
  bitmap_.reset(bitmap);
  return static_cast<bool>(bitmap_);
}

void MemoryImage::getSize(int& width, int& height) {
  if (bitmap_ && cachedWidth_ == 0) {
    UINT w = 0, h = 0;
    rt::gp::GdipGetImageWidth(bitmap_.get(), &w);
    rt::gp::GdipGetImageHeight(bitmap_.get(), &h);
    cachedWidth_ = static_cast<int>(w);
    cachedHeight_ = static_cast<int>(h);
    if (cachedWidth_ == 0 || cachedHeight_ == 0) clear();
  }
  width = cachedWidth_;
  height = cachedHeight_;
}

int MemoryImage::getWidth() {
  int w, h;
  getSize(w, h);
  return w;
}

int MemoryImage::getHeight() {
  int w, h;
  getSize(w, h);
  return h;
}

}  // namespace effects
