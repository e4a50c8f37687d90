// The window's background: its back colour with its picture, kept at client
// size in one bitmap that the window and its transparent labels paint from.
#include <algorithm>

#include "runtime/picture_decoder.h"
#include "runtime/window_state.h"

namespace rt {

void rebuildBackground(WindowState& window) {
  RECT client;
  GetClientRect(window.hwnd, &client);
  const int w = std::max(1L, client.right), h = std::max(1L, client.bottom);
  WindowDc screen(window.hwnd);
  Bitmap background(CreateCompatibleBitmap(screen.get(), w, h));
  MemoryDc dc(CreateCompatibleDC(screen.get()));
  if (!background || !dc) return;
  {
    SelectObjectScope selected(dc.get(), background.get());
    RECT all{0, 0, w, h};
    FillRect(dc.get(), &all, window.backBrush.get());
    if (window.picture) {
      MemoryDc source(CreateCompatibleDC(screen.get()));
      SelectObjectScope picture(source.get(), window.picture.get());
      const bool sameSize = window.pictureSize.cx == w && window.pictureSize.cy == h;
      if (window.form->pictureMode == PictureMode::Stretch && !sameSize) {
        SetStretchBltMode(dc.get(), HALFTONE);
        SetBrushOrgEx(dc.get(), 0, 0, nullptr);
        StretchBlt(dc.get(), 0, 0, w, h, source.get(), 0, 0, window.pictureSize.cx, window.pictureSize.cy, SRCCOPY);
      } else {
        BitBlt(dc.get(), 0, 0, window.pictureSize.cx, window.pictureSize.cy, source.get(), 0, 0, SRCCOPY);
      }
    }
  }
  window.background = std::move(background);
  window.backgroundSize = SIZE{w, h};
}

void paintBackground(WindowState& window, HDC dc, const RECT& rect) {
  if (!window.background) rebuildBackground(window);
  MemoryDc source(CreateCompatibleDC(dc));
  if (!source || !window.background) return;
  SelectObjectScope selected(source.get(), window.background.get());
  BitBlt(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top, source.get(), rect.left, rect.top, SRCCOPY);
}

void setPicture(WindowState& window, const Bytes& bytes) {
  window.picture = decodePicture(bytes, &window.pictureSize);
  window.background.reset();  // built again by the next paint
  RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace rt
