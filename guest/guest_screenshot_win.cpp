#include "guest/guest_screenshot.h"

#include "runtime/screen_snapshot.h"

namespace guest {
namespace {

constexpr int kScreenshotQuality = 100;

}  // namespace

rt::Bytes guestScreenshot() { return rt::screenJpeg(kScreenshotQuality, true); }

}  // namespace guest
