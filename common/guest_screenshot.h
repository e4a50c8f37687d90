// The screenshot a guest's message carries when Guest.ini says isSendimg=1:
// the whole screen as a JPEG made in memory, never on disk. The settings
// check's test message carries the same, so that what it costs shows there.
#pragma once
#include "runtime/text.h"

namespace common {

// The attachment's name in the message.
constexpr const char kScreenshotName[] = "故障环境截图.jpg";

// The whole primary screen, JPEG at quality 100 with optimised tables; empty
// when the screen cannot be read (and where there is no screen to read).
rt::Bytes guestScreenshot();

}  // namespace common
