// The busy mask's earlier blur, on GDI+: the bitmap drawn into a quarter-size
// copy and back with high-quality bilinear interpolation. The benchmark times
// it and pictures it beside today's blur.
#pragma once
#include <windows.h>

#include "runtime/handle.h"

namespace effects::bench {

// A new bitmap; an empty owner on failure. GDI+ must be started.
rt::Bitmap gdiplusBlur(HBITMAP bitmap, int strength = 2);

}  // namespace effects::bench
