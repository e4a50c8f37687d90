#include "bench/effects/reference_blur.h"

#include "runtime/gdiplus.h"

namespace effects::bench {

rt::Bitmap gdiplusBlur(HBITMAP bitmap, int strength) {
  if (strength < 1) strength = 2;
  if (bitmap == nullptr) return {};
  rt::gp::GpBitmap* sourceBitmap = nullptr;
  rt::gp::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &sourceBitmap);
  rt::GpImageOwner source(sourceBitmap);
  if (!source) return {};
  UINT W = 0, H = 0;
  rt::gp::GdipGetImageWidth(source.get(), &W);
  rt::gp::GdipGetImageHeight(source.get(), &H);
  const UINT d = static_cast<UINT>(strength) * 2;
  const UINT sw = W / d, sh = H / d;
  if (W == 0 || H == 0 || sw == 0 || sh == 0) return {};
  rt::gp::GpBitmap* reducedBitmap = nullptr;
  rt::gp::GdipCreateBitmapFromScan0(static_cast<INT>(sw), static_cast<INT>(sh), 0, PixelFormat32bppRGB, nullptr,
                                    &reducedBitmap);
  rt::GpImageOwner reduced(reducedBitmap);
  if (!reduced) return {};

  auto scale = [](rt::gp::GpImage* into, rt::gp::GpImage* from, UINT tw, UINT th, UINT fw, UINT fh) {
    rt::GpGraphicsOwner g;
    rt::gp::GdipGetImageGraphicsContext(into, g.out());
    if (!g) return;
    rt::gp::GdipSetSmoothingMode(g.get(), rt::gp::SmoothingModeAntiAlias);
    rt::gp::GdipSetCompositingQuality(g.get(), rt::gp::CompositingQualityGammaCorrected);
    rt::gp::GdipSetInterpolationMode(g.get(), rt::gp::InterpolationModeHighQualityBilinear);
    rt::gp::GdipSetPixelOffsetMode(g.get(), rt::gp::PixelOffsetModeDefault);
    rt::gp::GdipDrawImageRectRect(g.get(), from, 0, 0, static_cast<rt::gp::REAL>(tw), static_cast<rt::gp::REAL>(th),
                                  0, 0, static_cast<rt::gp::REAL>(fw), static_cast<rt::gp::REAL>(fh),
                                  rt::gp::UnitPixel, nullptr, nullptr, nullptr);
  };
  scale(reduced.get(), source.get(), sw, sh, W, H);
  scale(source.get(), reduced.get(), W, H, sw, sh);

  HBITMAP result = nullptr;
  rt::gp::GdipCreateHBITMAPFromBitmap(static_cast<rt::gp::GpBitmap*>(source.get()), &result, 0);
  return rt::Bitmap(result);
}

}  // namespace effects::bench
