// Plain Win32 windows with known content and pixel read-back for the effects tests.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "effects/gdiplus_api.h"
#include "runtime/handle.h"

namespace effects::test {

// The two halves of a pattern window: left and right of the middle column.
constexpr COLORREF kLeftColour = RGB(240, 200, 40);
constexpr COLORREF kRightColour = RGB(20, 60, 200);

// A top-level window (by default with a thin border) whose client area shows
// kLeftColour left of width / 2 and kRightColour from there on, painted for
// WM_PAINT and WM_PRINTCLIENT alike. Shown at x, y with the given client size.
rt::OwnedWindow makePatternWindow(int x, int y, int clientWidth, int clientHeight,
                                  DWORD style = WS_POPUP | WS_BORDER);
// A borderless popup showing the same pattern over its whole window.
rt::OwnedWindow makePatternPopup(int x, int y, int width, int height);
// A plain child control (a button) at x, y in the parent's client area.
HWND makeChild(HWND parent, int x, int y, int width, int height);

// Dispatches the thread's pending messages.
void pumpMessages();
// Pumps until done() or the time runs out; the last done().
bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds = 3000);

// A 32-bit top-down copy of a DC's pixels, 0x00RRGGBB or with alpha 0xAARRGGBB.
class Pixels {
 public:
  Pixels(int width, int height);
  // Copies width x height from the DC's x, y.
  static Pixels copyOf(HDC dc, int x, int y, int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t at(int x, int y) const { return bits_[static_cast<std::size_t>(y) * width_ + x]; }
  HDC dc() const { return dc_.get(); }
  const std::uint32_t* bits() const { return bits_; }

 private:
  int width_, height_;
  rt::MemoryDc dc_;
  rt::Bitmap bitmap_;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* bits_ = nullptr;

 public:
  ~Pixels();
  Pixels(Pixels&& other) noexcept;
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  Pixels& operator=(Pixels&&) = delete;
};

inline int alphaOf(std::uint32_t p) { return static_cast<int>(p >> 24); }
inline int redOf(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int greenOf(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int blueOf(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// A GDI+ picture's pixels as top-down 0xAARRGGBB (not premultiplied); empty on failure.
std::vector<std::uint32_t> decodedArgb(effects::gp::GpImage* image, int width, int height);

// The screen rectangle of a window's client area.
RECT clientRectOnScreen(HWND window);

}  // namespace effects::test
