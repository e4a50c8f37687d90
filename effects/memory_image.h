// A GDI+ picture decoded from bytes held in memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "effects/gdiplus_api.h"
#include "runtime/handle.h"
#include "runtime/text.h"

namespace effects {

// Keeps a private copy of the picture's bytes, the stream over them and the
// decoded bitmap together: GDI+ may read the stream for as long as the bitmap
// lives. An object owns all three and releases them with clear() or when it
// ends; it is neither copied nor moved.
class MemoryImage {
 public:
  MemoryImage() = default;
  ~MemoryImage() { clear(); }
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  // Releases the bitmap, then the stream, then the memory.
  void clear();
  // Clears, then decodes the bytes of a picture file. True when a bitmap was
  // decoded. With 4 bytes or fewer nothing is allocated; after a later failure
  // what was acquired stays until the next clear or load.
  bool loadFromBytes(const std::uint8_t* data, std::size_t size);
  bool loadFromBytes(const rt::Bytes& data) { return loadFromBytes(data.data(), data.size()); }
  // 0 when there is no picture; the size is read once per load. A picture whose
  // size reads as 0 is cleared.
  int getWidth();
  int getHeight();
  void getSize(int& width, int& height);
  // The decoded bitmap, nullptr when there is none. Loads nothing.
  gp::GpImage* getImage() const { return bitmap_.get(); }

 private:
  rt::GlobalMemory memory_;
  rt::ComRef<IStream> stream_;
  GpImageOwner bitmap_;
  int cachedWidth_ = 0;
  int cachedHeight_ = 0;
};

}  // namespace effects
