// Pictures held as file bytes (JPEG, PNG, BMP, GIF) turned into GDI bitmaps.
#pragma once
#include "runtime/handle.h"
#include "runtime/text.h"

namespace rt {

// A 32-bit DIB section of the picture; empty for empty or unreadable bytes.
// A JPEG is read with libjpeg; any other picture, and a JPEG libjpeg does not
// take, with GDI+, which is started then (rt::startGdiplus) if it was not.
Bitmap decodePicture(const Bytes& file, SIZE* size = nullptr);

}  // namespace rt
