#include "runtime/gdiplus.h"

#include <mutex>

namespace rt {
namespace gp {

#define QP_GDIPLUS_DEFINE(name) const ExternalFunction<decltype(&DllExports::name)> name{"gdiplus.dll", #name};
QP_GDIPLUS_FUNCTIONS(QP_GDIPLUS_DEFINE)
#undef QP_GDIPLUS_DEFINE

}  // namespace gp

namespace {

const ExternalFunction<decltype(&Gdiplus::GdiplusStartup)> gdiplusStartup{"gdiplus.dll", "GdiplusStartup"};

}  // namespace

bool startGdiplus() {
  static std::mutex lock;
  static ULONG_PTR token = 0;
  std::lock_guard<std::mutex> guard(lock);
  if (token != 0) return true;
  gp::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
  gdiplusStartup(&token, &input, nullptr);
  return token != 0;
}

}  // namespace rt
