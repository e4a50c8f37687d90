#include <windows.h>

#include <mutex>

#include "runtime/external_function.h"
#include "runtime/files.h"
#include "runtime/runtime_error.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

std::mutex g_mutex;

// The libraries the program ships in its own folder, each with the system
// libraries it imports that are not known libraries.
struct ShippedLibrary {
  const char* name;
  const char* systemImports[3];
};
const ShippedLibrary kShippedLibraries[] = {
    {"libssl-3.dll", {nullptr}},
    {"libcrypto-3.dll", {nullptr}},
    {"libcurl.dll", {"bcrypt.dll", "crypt32.dll", nullptr}},
};

bool hasFolder(const char* library) {
  for (const char* p = library; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return true;
  return false;
}

// The shipped library of that file name (in any case), or null.
const ShippedLibrary* findShipped(const char* library) {
  const std::wstring name = wideText(library);
  for (const ShippedLibrary& shipped : kShippedLibraries)
    if (CompareStringOrdinal(name.c_str(), -1, wideText(shipped.name).c_str(), -1, TRUE) == CSTR_EQUAL) return &shipped;
  return nullptr;
}

// The LOAD_LIBRARY_SEARCH_* flags and SetDefaultDllDirectories need Windows 8,
// or Windows 7 with KB2533623, which is also what adds AddDllDirectory.
FARPROC searchFlagsFunction(const char* name) {
  static const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  static const bool searchFlags = GetProcAddress(kernel32, "AddDllDirectory") != nullptr;
  return searchFlags ? GetProcAddress(kernel32, name) : nullptr;
}

bool haveSearchFlags() { return searchFlagsFunction("AddDllDirectory") != nullptr; }

// A library of the system, from the system folder only: never a file of the
// same name in the program's folder, the current folder or the PATH.
HMODULE loadSystemLibrary(const char* library) {
  if (haveSearchFlags()) return LoadLibraryExW(wideText(library).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  // With a full path the library's own imports are looked for in its folder first.
  const std::wstring path = std::wstring(folder, n) + L"\\" + wideText(library);
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Libraries stay loaded for the rest of the run, like the addresses taken from them.
HMODULE loadLibrary(const char* library) {
  if (hasFolder(library)) return LoadLibraryW(wideText(library).c_str());
  // By full path, so that nothing but the program's folder can supply them;
  // libssl's import of libcrypto is then also resolved there, and the system
  // libraries they import come from the system folder.
  if (findShipped(library)) {
    // Its imports that are no known libraries are looked for in the
    // program's folder first: they come from the system folder beforehand.
    for (const char* const* name = systemImportsLoadedFirst(library); *name; ++name)
      if (!loadSystemLibrary(*name)) return nullptr;
    return LoadLibraryExW(wideText(runDirectory() + "\\" + library).c_str(), nullptr,
                          haveSearchFlags() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                                            : LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return loadSystemLibrary(library);
}

}  // namespace

const char* const* systemImportsLoadedFirst(const char* shippedLibrary) {
  static const char* const kNone[] = {nullptr};
  const ShippedLibrary* shipped = findShipped(shippedLibrary);
  return shipped ? shipped->systemImports : kNone;
}

void searchSystemFolderOnly() {
  using SetDefaultDllDirectoriesPointer = BOOL(WINAPI*)(DWORD);
  if (auto set = reinterpret_cast<SetDefaultDllDirectoriesPointer>(
          reinterpret_cast<void*>(searchFlagsFunction("SetDefaultDllDirectories"))))
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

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
