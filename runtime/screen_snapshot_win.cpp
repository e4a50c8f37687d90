#include "runtime/screen_snapshot.h"

#include <cstring>

#include "runtime/dib_section.h"
#include "runtime/handle.h"
#include "runtime/jpeg_conversion.h"

namespace rt {
namespace {

int scaledSize(int natural, int wanted) {
  if (wanted > 0) return wanted;
  if (wanted == 0) return natural;
  int percent = -wanted < 10 ? 10 : -wanted;
  int size = static_cast<int>(static_cast<long long>(natural) * percent / 100);
  return size > 0 ? size : 1;
}

// The calling thread sees physical pixels while this value lives. Windows
// that lack the per-thread call are left as they are. The thread's own
// setting comes back before anything else runs on it, so windows it creates
// later keep the process's scaling.
class PhysicalPixels {
 public:
  PhysicalPixels() {
    // user32 is loaded in every GUI program; nothing is loaded here.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32)
      set_ = reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    if (!set_) return;
    // Per monitor (version 2 from Windows 10 1703, version 1 before it).
    previous_ = set_(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));
    if (!previous_) previous_ = set_(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3)));
  }
  PhysicalPixels(const PhysicalPixels&) = delete;
  PhysicalPixels& operator=(const PhysicalPixels&) = delete;
  ~PhysicalPixels() {
    if (previous_) set_(previous_);
  }

 private:
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  SetContext set_ = nullptr;
  HANDLE previous_ = nullptr;
};

// A 24-bit bottom-up DIB section holding a copy of part of the screen.
class ScreenPixels {
 public:
  // source in screen pixels, drawn into width x height (stretched when they differ).
  ScreenPixels(const RECT& source, int width, int height) {
    WindowDc screen(nullptr);
    if (!screen) return;
    MemoryDc memory(CreateCompatibleDC(screen.get()));
    if (!memory) return;
    DibSection section = makeDibSection(screen.get(), width, height, 24, RowOrder::BottomUp);
    if (!section) return;
    const int naturalWidth = source.right - source.left, naturalHeight = source.bottom - source.top;
    BOOL copied;
    {
      SelectObjectScope selected(memory.get(), section.bitmap.get());
      if (width == naturalWidth && height == naturalHeight) {
        copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), source.left, source.top, SRCCOPY | CAPTUREBLT);
      } else {
        SetStretchBltMode(memory.get(), HALFTONE);
        SetBrushOrgEx(memory.get(), 0, 0, nullptr);
        copied = StretchBlt(memory.get(), 0, 0, width, height, screen.get(), source.left, source.top, naturalWidth,
                            naturalHeight, SRCCOPY | CAPTUREBLT);
      }
    }
    GdiFlush();  // the bits are read directly from here on
    if (!copied) return;
    section_ = std::move(section.bitmap);
    pixels_.width = width;
    pixels_.height = height;
    pixels_.bytesPerPixel = 3;
    pixels_.topDown = false;
    pixels_.stride = section.stride;
    pixels_.pixels = section.bits;
  }

  explicit operator bool() const { return pixels_.pixels != nullptr; }
  const BgrPixels& pixels() const { return pixels_; }

 private:
  Bitmap section_;
  BgrPixels pixels_;
};

// The screen's rows, copied from the screen a band at a time as the JPEG
// encoder asks for them, so that the whole picture never lies in memory.
class ScreenBands : public JpegRowSource {
 public:
  static constexpr int kBandRows = 64;  // a multiple of the 16 rows the encoder takes at a time

  ScreenBands(int width, int height) : width_(width), height_(height), screen_(nullptr) {
    if (!screen_) return;
    memory_.reset(CreateCompatibleDC(screen_.get()));
    if (!memory_) return;
    DibSection band = makeDibSection(screen_.get(), width, kBandRows, 24, RowOrder::TopDown);
    if (!band) return;
    band_ = std::move(band.bitmap);
    bits_ = band.bits;
    stride_ = band.stride;
  }

  explicit operator bool() const { return bits_ != nullptr; }

  bool rows(int first, int count, const std::uint8_t** out) override {
    if (!bits_) return false;
    if (first < top_ || first + count > top_ + rowsHeld_) {
      const int rows = height_ - first < kBandRows ? height_ - first : kBandRows;
      BOOL copied;
      {
        SelectObjectScope selected(memory_.get(), band_.get());
        copied = BitBlt(memory_.get(), 0, 0, width_, rows, screen_.get(), 0, first, SRCCOPY | CAPTUREBLT);
      }
      GdiFlush();  // the bits are read directly from here on
      if (!copied) return false;
      top_ = first;
      rowsHeld_ = rows;
    }
    for (int i = 0; i < count; ++i) out[i] = bits_ + stride_ * static_cast<std::size_t>(first - top_ + i);
    return true;
  }

  // The band goes before the encoder's output pass.
  void allRowsTaken() override {
    bits_ = nullptr;
    memory_.reset();  // the band is selected into no DC between calls
    band_.reset();
  }

 private:
  int width_, height_;
  WindowDc screen_;
  MemoryDc memory_;
  Bitmap band_;
  const std::uint8_t* bits_ = nullptr;
  std::size_t stride_ = 0;
  int top_ = 0, rowsHeld_ = 0;
};

RECT primaryScreen() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

}  // namespace

Bytes screenSnapshot(HWND window, int width, int height) {
  PhysicalPixels physical;
  RECT source = primaryScreen();
  if (window && !GetWindowRect(window, &source)) return {};
  const int naturalWidth = source.right - source.left, naturalHeight = source.bottom - source.top;
  if (naturalWidth <= 0 || naturalHeight <= 0) return {};
  const int w = scaledSize(naturalWidth, width), h = scaledSize(naturalHeight, height);

  const ScreenPixels shot(source, w, h);
  if (!shot) return {};
  const BgrPixels& p = shot.pixels();

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;  // bottom-up rows, as BMP files usually hold them
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(p.stride * static_cast<std::size_t>(h));

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;

  Bytes image(file.bfSize);
  std::memcpy(image.data(), &file, sizeof file);
  std::memcpy(image.data() + sizeof file, &info, sizeof info);
  std::memcpy(image.data() + file.bfOffBits, p.pixels, info.biSizeImage);
  return image;
}

Bytes screenJpeg(int quality, bool optimise) {
  PhysicalPixels physical;
  const RECT screen = primaryScreen();
  if (screen.right <= 0 || screen.bottom <= 0) return {};
  ScreenBands bands(screen.right, screen.bottom);
  if (!bands) return {};
  return encodeJpeg(screen.right, screen.bottom, 3, bands, false, quality, optimise, 0);
}

}  // namespace rt
