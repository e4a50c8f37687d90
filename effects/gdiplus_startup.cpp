#include "effects/gdiplus_startup.h"

#include "runtime/gdiplus.h"

namespace effects {

bool startGdiplus() { return rt::startGdiplus(); }

}  // namespace effects
