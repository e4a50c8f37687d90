#include "guest/process_globals.h"

#include "effects/shadow_pictures.h"

namespace guest {

// The objects live with the modules that fill them and are brought up and
// down here, in this order:
//   GuestConfig with its messageTypes list  settings (loadConfiguration)
//   maskWindows                             busy mask
//   shadowImage5, shadowImage10             drop shadow pictures
// Each module adds its create and release calls below as it joins the program.

void allocateGlobals() {
  // Settings record: created empty by the settings module.
  // Mask list: created empty by the busy mask.
  // Shadow pictures: created empty by the drop shadow.
}

void releaseGlobals() {
  // Release in the order above: settings texts and the type list, the mask
  // list, then the two shadow pictures. The instance mutex and GDI+ are left
  // to the end of the process.
  fx::releaseShadowImages();
}

}  // namespace guest
