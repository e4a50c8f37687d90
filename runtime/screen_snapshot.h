// Pictures of the screen or of one window.
//
// Both work in physical pixels at any display scaling: for the time of the
// capture the calling thread is made aware of each monitor's scaling
// (SetThreadDpiAwarenessContext, where Windows has it: 10 version 1607 and
// later). Windows without it capture as the process sees the screen.
#pragma once
#include <windows.h>

#include "runtime/text.h"

namespace rt {

// A complete 24-bit BMP file image (14-byte "BM" header, info header, pixels)
// of the whole screen (window omitted) or of the window's rectangle on the
// screen. For width and height each: 0 keeps the natural size, a negative
// value is a percentage of it (at least 10), a positive value is pixels.
// Empty on failure.
Bytes screenSnapshot(HWND window = nullptr, int width = 0, int height = 0);

// The whole primary screen as colour JPEG bytes (quality 1..100, optimised
// Huffman tables when asked), made in memory: no file is written. The screen
// is read a band of rows at a time as the encoder goes, top to bottom, so
// that its picture never lies whole in memory. Empty on failure.
Bytes screenJpeg(int quality, bool optimise);

}  // namespace rt
