#include <windows.h>

#include <mutex>

#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/runtime_error.h"

namespace rt {
namespace {

std::mutex g_mutex;

bool hasFolder(const char* library) {
  for (const char* p = library; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return true;
  return false;
}

// Libraries stay loaded for the rest of the run, like the addresses taken from them.
HMODULE loadLibrary(const char* library) {
  if (!hasFolder(library)) {
    Text local = runDirectory() + "\\" + library;
    if (fileExists(local))
      if (HMODULE m = LoadLibraryA(local.c_str())) return m;
  }
  return LoadLibraryA(library);
}

}  // namespace

void* tryBindExternal(const char* library, const char* function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!library || !*library) {
    static const char* const kDefaults[] = {"Kernel32.dll", "Gdi32.dll", "User32.dll",
                                            "Advapi32.dll", "Mpr.dll",   "Shell32.dll"};
    for (const char* name : kDefaults) {
      HMODULE m = loadLibrary(name);
      if (!m) continue;
      if (FARPROC p = GetProcAddress(m, function)) return reinterpret_cast<void*>(p);
    }
    return nullptr;
  }
  HMODULE m = loadLibrary(library);
  return m ? reinterpret_cast<void*>(GetProcAddress(m, function)) : nullptr;
}

void* bindExternal(const char* library, const char* function) {
  void* p = tryBindExternal(library, function);
  if (!p) raiseMissingExternal(library ? library : "", function);
  return p;
}

}  // namespace rt
