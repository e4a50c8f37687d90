#include "guest/process_globals.h"

#include "effects/shadow_pictures.h"

namespace guest {
namespace {
qp::GuestConfig* g_config = nullptr;
}  // namespace

qp::GuestConfig& config() {
  if (!g_config) g_config = new qp::GuestConfig();
  return *g_config;
}

// The objects live with the modules that fill them and are brought up and
// down here, in this order:
//   GuestConfig with its messageTypes list  settings (loadConfiguration)
//   maskWindows                             busy mask
//   shadowImage5, shadowImage10             drop shadow pictures
// Each module adds its create and release calls below as it joins the program.

void allocateGlobals() {
  config();  // settings record, empty until loadConfiguration
  // Mask list: created empty by the busy mask.
  // Shadow pictures: created empty by the drop shadow.
}

void releaseGlobals() {
  // Release in the order above: settings texts and the type list, the mask
  // list, then the two shadow pictures. The instance mutex and GDI+ are left
  // to the end of the process.
  delete g_config;
  g_config = nullptr;
  fx::releaseShadowImages();
}

}  // namespace guest
