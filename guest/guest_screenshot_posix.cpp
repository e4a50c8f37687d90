#include "guest/guest_screenshot.h"

namespace guest {

// The native build has no screen of its own to read.
rt::Bytes guestScreenshot() { return rt::Bytes(); }

}  // namespace guest
