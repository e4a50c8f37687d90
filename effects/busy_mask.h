// The mask laid over a window's client area while the program waits on the user:
// a blurred or plain snapshot of the window darkened or tinted, or a translucent
// sheet that lets clicks through.
#pragma once
#include <windows.h>

#include <vector>

#include "runtime/handle.h"

namespace effects {

// A blurred snapshot of the top-level window's client area, darkened with black
// at alpha (clamped to 0..255). The mask's window handle, 0 on failure.
HWND showBusyMask(HWND window, HWND cutoutWindow = nullptr, int alpha = 50);

// blur: blurred snapshot of the top-level ancestor, darkened with black at alpha
// (colour unused). layered (without blur): an owned translucent sheet of colour
// at alpha that lets clicks through. Neither: the window's snapshot tinted with
// colour at alpha. alpha is clamped to 0..255. A cut-out window's rectangle is
// left open in the mask. The window's previous mask goes first. 0 when the
// window is not a window or the mask cannot be made.
HWND showMask(HWND window, HWND cutoutWindow = nullptr, bool blur = false, bool layered = false,
              COLORREF colour = 0, int alpha = 150);

// With a mask: drops it from the list and destroys it. Without: destroys every
// listed mask in order and empties the list. A mask's window can only be
// destroyed by the thread that showed it; from another thread its picture and
// brush are released and it shows black until that thread ends.
void hideMask(HWND mask = nullptr);

// A copy of the process-wide list of the masks shown (some may have ended with
// their thread).
std::vector<HWND> maskWindowList();

// ---- parts of the mask, open to the tests and the benchmark ----

void destroyMask(HWND mask);
void layoutMask(HWND mask);
void renderMaskCache(HWND mask, bool blur, COLORREF colour, int alpha);
// A new 32-bit bitmap: the bitmap (not selected into any DC) reduced by
// 2 x strength and stretched back (blurPixels); an empty owner on failure.
rt::Bitmap blurBitmap(HBITMAP bitmap, int strength = 2);
void blendOverlay(HDC target, HDC source, int x, int y, int width, int height, int alpha);
void applyMaskBrush(HWND mask, COLORREF colour, int alpha);
bool registerMaskClass(const wchar_t* name, HINSTANCE instance = nullptr);
void hookCoveredWindow(HWND window);
LRESULT CALLBACK maskWindowProc(HWND mask, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK coveredWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace effects
