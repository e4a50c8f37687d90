#include "runtime/screen_snapshot.h"

#include <cstring>

#include "runtime/handle.h"

namespace rt {
namespace {

int scaledSize(int natural, int wanted) {
  if (wanted > 0) return wanted;
  if (wanted == 0) return natural;
  int percent = -wanted < 10 ? 10 : -wanted;
  int size = static_cast<int>(static_cast<long long>(natural) * percent / 100);
  return size > 0 ? size : 1;
}

}  // namespace

Bytes screenSnapshot(HWND window, int width, int height) {
  RECT source{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (window && !GetWindowRect(window, &source)) return {};
  const int naturalWidth = source.right - source.left, naturalHeight = source.bottom - source.top;
  if (naturalWidth <= 0 || naturalHeight <= 0) return {};
  const int w = scaledSize(naturalWidth, width), h = scaledSize(naturalHeight, height);

  WindowDc screen(nullptr);
  if (!screen) return {};
  MemoryDc memory(CreateCompatibleDC(screen.get()));
  Bitmap picture(CreateCompatibleBitmap(screen.get(), w, h));
  if (!memory || !picture) return {};
  {
    SelectObjectScope selected(memory.get(), picture.get());
    BOOL copied;
    if (w == naturalWidth && h == naturalHeight) {
      copied = BitBlt(memory.get(), 0, 0, w, h, screen.get(), source.left, source.top, SRCCOPY | CAPTUREBLT);
    } else {
      SetStretchBltMode(memory.get(), HALFTONE);
      SetBrushOrgEx(memory.get(), 0, 0, nullptr);
      copied = StretchBlt(memory.get(), 0, 0, w, h, screen.get(), source.left, source.top, naturalWidth,
                          naturalHeight, SRCCOPY | CAPTUREBLT);
    }
    if (!copied) return {};
  }

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;  // bottom-up rows, as BMP files usually hold them
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD stride = ((static_cast<DWORD>(w) * 24 + 31) / 32) * 4;
  info.biSizeImage = stride * static_cast<DWORD>(h);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;

  Bytes image(file.bfSize);
  std::memcpy(image.data(), &file, sizeof file);
  std::memcpy(image.data() + sizeof file, &info, sizeof info);
  BITMAPINFOHEADER query = info;
  if (GetDIBits(memory.get(), picture.get(), 0, static_cast<UINT>(h), image.data() + file.bfOffBits,
                reinterpret_cast<BITMAPINFO*>(&query), DIB_RGB_COLORS) != h)
    return {};
  return image;
}

}  // namespace rt
