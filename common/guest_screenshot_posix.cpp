#include "common/guest_screenshot.h"

namespace common {

// The native build has no screen of its own to read.
rt::Bytes guestScreenshot() { return rt::Bytes(); }

}  // namespace common
