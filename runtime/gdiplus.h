// GDI+ for the whole program (the window framework's pictures and the window
// effects): the flat functions it calls, bound by name from the system's
// gdiplus.dll at their first call, the one start-up of the process, and a
// move-only owner for the objects GDI+ creates.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <utility>

#include "runtime/external_function.h"

// Every flat function the program calls. Nothing calls Gdiplus::DllExports
// itself, so the programs do not import gdiplus.dll when they start.
#define QP_GDIPLUS_FUNCTIONS(F)                                                                       \
  F(GdipAddPathArc) F(GdipAddPathRectangle) F(GdipClosePathFigure) F(GdipCreateBitmapFromHBITMAP)     \
  F(GdipCreateBitmapFromScan0) F(GdipCreateBitmapFromStream) F(GdipCreateFromHDC)                     \
  F(GdipCreateHBITMAPFromBitmap) F(GdipCreatePath) F(GdipCreatePen1) F(GdipDeleteGraphics)            \
  F(GdipDeletePath) F(GdipDeletePen) F(GdipDisposeImage) F(GdipDrawImageRectRect) F(GdipDrawPath)     \
  F(GdipGetImageDimension) F(GdipGetImageGraphicsContext) F(GdipGetImageHeight) F(GdipGetImageWidth)  \
  F(GdipResetClip) F(GdipSetClipHrgn) F(GdipSetCompositingQuality) F(GdipSetInterpolationMode)        \
  F(GdipSetPixelOffsetMode) F(GdipSetSmoothingMode)

namespace rt {

// GDI+'s types, enumerations and the bound functions under their own names.
namespace gp {
using namespace Gdiplus;

#define QP_GDIPLUS_DECLARE(name) extern const ExternalFunction<decltype(&DllExports::name)> name;
QP_GDIPLUS_FUNCTIONS(QP_GDIPLUS_DECLARE)
#undef QP_GDIPLUS_DECLARE

}  // namespace gp

// Starts GDI+ for the process (version 1, background thread, external codecs)
// and keeps its token for the rest of the run; later calls do nothing once it
// runs. GDI+ is never shut down: the end of the process releases it. True
// when it runs.
bool startGdiplus();

// A move-only owner of a GDI+ object, released by Delete (one of the bound
// functions above).
template <typename T, const auto& Delete>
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
  T** out() {
    reset();
    return &p_;
  }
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

}  // namespace rt
