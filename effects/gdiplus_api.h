// The GDI+ flat interface and owners for the GDI+ objects the effects create.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <utility>

namespace effects {

namespace gp {
using namespace Gdiplus;
using namespace Gdiplus::DllExports;
}  // namespace gp

// A move-only owner of a GDI+ object released by Delete.
template <typename T, gp::GpStatus (WINGDIPAPI* Delete)(T*)>
class GdiplusObject {
 public:
  GdiplusObject() = default;
  explicit GdiplusObject(T* p) : p_(p) {}
  GdiplusObject(const GdiplusObject&) = delete;
  GdiplusObject& operator=(const GdiplusObject&) = delete;
  GdiplusObject(GdiplusObject&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GdiplusObject& operator=(GdiplusObject&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~GdiplusObject() { reset(); }

  T* get() const { return p_; }
  T** out() { reset(); return &p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset(T* p = nullptr) {
    if (p_) Delete(p_);
    p_ = p;
  }

 private:
  T* p_ = nullptr;
};

using GpImageOwner = GdiplusObject<gp::GpImage, gp::GdipDisposeImage>;
using GpGraphicsOwner = GdiplusObject<gp::GpGraphics, gp::GdipDeleteGraphics>;
using GpPenOwner = GdiplusObject<gp::GpPen, gp::GdipDeletePen>;
using GpPathOwner = GdiplusObject<gp::GpPath, gp::GdipDeletePath>;

}  // namespace effects
