#include "guest/process_globals.h"

#include <mutex>
#include <utility>

#include "effects/shadow_pictures.h"

namespace guest {
namespace {

// Always a valid object, so that a late reader during the end of the program
// finds empty texts rather than freed memory.
qp::GuestConfig g_config;
std::mutex g_configLock;

}  // namespace

// The objects live with the modules that fill them and are brought up and
// down here, in this order:
//   GuestConfig with its messageTypes list  settings (loadConfiguration)
//   maskWindows                             busy mask
//   shadowImage5, shadowImage10             drop shadow pictures
// Each module adds its create and release calls below as it joins the program.

void allocateGlobals() {
  // Settings record: empty.
  g_config = qp::GuestConfig{};
  // Mask list: created empty by the busy mask.
  // Shadow pictures: created empty by the drop shadow.
}

void releaseGlobals() {
  // Release in the order above: settings texts and the type list, the mask
  // list, then the two shadow pictures. The instance mutex and GDI+ are left
  // to the end of the process.
  {
    // Swapping with an empty record hands the texts to `released`, which frees them.
    qp::GuestConfig released;
    std::lock_guard<std::mutex> lock(g_configLock);
    std::swap(g_config, released);
  }
  fx::releaseShadowImages();
}

qp::GuestConfig& config() { return g_config; }

qp::GuestConfig configCopy() {
  std::lock_guard<std::mutex> lock(g_configLock);
  return g_config;
}

void storeLastTime(const rt::Text& lastTime) {
  std::lock_guard<std::mutex> lock(g_configLock);
  g_config.lastTime = lastTime;
}

}  // namespace guest
