#include <dlfcn.h>

#include <mutex>

#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/runtime_error.h"

namespace rt {
namespace {

std::mutex g_mutex;

void* loadLibrary(const char* library) {
  if (!Text(library).empty() && Text(library).find('/') == Text::npos) {
    Text local = runDirectory() + "/" + library;
    if (fileExists(local))
      if (void* m = dlopen(local.c_str(), RTLD_NOW | RTLD_GLOBAL)) return m;
  }
  return dlopen(library, RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace

void* tryBindExternal(const char* library, const char* function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!library || !*library) return dlsym(RTLD_DEFAULT, function);
  void* m = loadLibrary(library);
  return m ? dlsym(m, function) : nullptr;
}

void* bindExternal(const char* library, const char* function) {
  void* p = tryBindExternal(library, function);
  if (!p) raiseMissingExternal(library ? library : "", function);
  return p;
}

}  // namespace rt
