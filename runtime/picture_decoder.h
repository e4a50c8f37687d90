// Pictures held as file bytes (JPEG, PNG, BMP, GIF) turned into GDI bitmaps.
#pragma once
#include "runtime/handle.h"
#include "runtime/text.h"

namespace rt {

// A 32-bit top-down DIB section of the picture; empty for empty or
// unreadable bytes. Starts GDI+ (rt::startGdiplus) when it has not been started.
Bitmap decodePicture(const Bytes& file, SIZE* size = nullptr);

}  // namespace rt
