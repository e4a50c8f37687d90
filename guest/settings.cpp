#include "guest/settings.h"

#include <mutex>
#include <utility>

namespace guest {
namespace {

// Always a valid object, so that a late reader during the end of the program
// finds empty texts rather than freed memory.
settings::GuestConfig g_config;
std::mutex g_configLock;

}  // namespace

settings::GuestConfig& config() { return g_config; }

settings::GuestConfig configCopy() {
  std::lock_guard<std::mutex> lock(g_configLock);
  return g_config;
}

void storeLastTime(const rt::Text& lastTime) {
  std::lock_guard<std::mutex> lock(g_configLock);
  g_config.lastTime = lastTime;
}

void clearConfig() {
  // Swapping with an empty record hands the texts to `released`, which frees
  // them after the lock is let go.
  settings::GuestConfig released;
  std::lock_guard<std::mutex> lock(g_configLock);
  std::swap(g_config, released);
}

}  // namespace guest
