#include "effects/gdiplus_startup.h"

#include <mutex>

#include "effects/gdiplus_api.h"

namespace effects {

namespace {
ULONG_PTR gdiplusToken = 0;
std::mutex startLock;
}  // namespace

bool startGdiplus() {
  std::lock_guard<std::mutex> guard(startLock);
  if (gdiplusToken != 0) return true;
  gp::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
  gp::GdiplusStartup(&gdiplusToken, &input, nullptr);
  return gdiplusToken != 0;
}

}  // namespace effects
