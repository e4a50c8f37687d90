#include "guest/process_globals.h"

#include "effects/shadow_pictures.h"
#include "guest/settings.h"

namespace guest {

// The objects live with the modules that fill them and are brought up and
// down here, in this order:
//   GuestConfig with its messageTypes list  settings (guest/settings.h)
//   maskWindows                             busy mask
//   shadowImage5, shadowImage10             drop shadow pictures

void allocateGlobals() {
  // Settings record: empty.
  clearConfig();
  // Mask list: created empty by the busy mask.
  // Shadow pictures: created empty by the drop shadow.
}

void releaseGlobals() {
  // Release in the order above: settings texts and the type list, the mask
  // list, then the two shadow pictures. The instance mutex and GDI+ are left
  // to the end of the process.
  clearConfig();
  effects::releaseShadowImages();
}

}  // namespace guest
