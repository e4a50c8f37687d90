// A soft drop shadow round a top-level window, drawn by an owned layered window.
#pragma once
#include <windows.h>

#include <cstdint>

#include "runtime/gdiplus.h"

namespace effects {

// Gives the window a shadow of the colour (COLORREF, 0 = black) and width in
// pixels, or changes the one it has. A size of 0 or less removes the shadow and
// the hook and returns false. False also when the window is not a window or the
// shadow window cannot be made. GDI+ must have been started.
bool setWindowShadow(HWND window, COLORREF colour = 0, int size = 5);

// ---- parts of the shadow, open to the tests and the benchmark ----

// The window's shadow window, made (class "Zizuv.Shadow") when it has none; 0 on failure.
HWND ensureShadowWindow(HWND window);
bool registerShadowClass(const wchar_t* name);
// Hides, shows, places and redraws the shadow after a change of the window.
// Without a shown flag the window's visibility decides. A move that keeps the
// size only moves the shadow: the system keeps its picture.
void updateShadow(HWND window);
void updateShadow(HWND window, bool shown);
// Draws the whole shadow picture and hands it to the shadow window; without a
// size the shadow window's own size is used.
void renderShadow(HWND window, int width = 0, int height = 0);
// Paints the shadow of the shadow window's colour and size into mem, which
// holds a 32-bit DIB of width x height that starts fully transparent.
void paintShadow(HWND shadow, HDC mem, int width, int height);
// The same for a colour and size given directly.
void paintShadowPicture(HDC mem, int width, int height, COLORREF colour, int size);

// {left, top, right, bottom}: right and bottom are the picture coordinates where
// the right and bottom margins begin.
struct NinePatchMargins {
  int left, top, right, bottom;
};
// Draws the picture stretched to x, y, width, height keeping its four corners at
// their own size. Without margins they are 20, 10 or 5 pixels by picture size.
void drawNinePatch(rt::gp::GpGraphics* graphics, rt::gp::GpImage* image, int x, int y, int width,
                   int height, const NinePatchMargins* margins = nullptr);
// COLORREF 0x00BBGGRR and an opacity 0..255 as GDI+ ARGB.
std::uint32_t toArgb(COLORREF colour, int alpha);
// A closed rectangle path with rounded corners (radius clamped to 1..100; a
// plain rectangle for a radius of 0 or less). nullptr when GDI+ cannot make it.
rt::GpPathOwner roundRectPath(float x, float y, float width, float height, int radius);
// The procedure installed on a shadowed window.
LRESULT CALLBACK shadowedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace effects
