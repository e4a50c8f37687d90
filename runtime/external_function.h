// External functions bound by library file name and function name at their
// first call and kept for later calls. On Windows a library named without a
// folder comes from the system folder only, except the libraries the program
// ships (libssl-3.dll, libcrypto-3.dll, libcurl.dll), which come from the
// program's folder only; elsewhere the program's folder is tried first, then
// the system's search. An empty library name means the first of the usual
// system libraries that exports the function. A library or export that cannot
// be found is a fatal runtime error naming both.
#pragma once
#include <atomic>

namespace rt {

#ifdef _WIN32
// From here on a library that anything in the process loads by name alone
// (the program, or a system library on its behalf) comes from the system
// folder only; libraries the program loaded at start are not affected. Needs
// Windows 8, or Windows 7 with KB2533623, and does nothing elsewhere. Each
// program calls it first thing.
void searchSystemFolderOnly();

// The system libraries that a library the program ships imports and that are
// not known libraries (which Windows always takes from the system folder),
// null-terminated; an empty list for any other library. They are loaded from
// the system folder before the shipped library, whose own search for its
// imports starts in the program's folder and so finds them already loaded.
const char* const* systemImportsLoadedFirst(const char* shippedLibrary);
#endif

// Returns the address, or raises the fatal error.
void* bindExternal(const char* library, const char* function);
// Returns the address, or nullptr without raising.
void* tryBindExternal(const char* library, const char* function);

// Pointer is the function pointer type, calling convention included, e.g.
//   ExternalFunction<int (WINAPI*)(HWND, LPCSTR, LPCSTR, UINT)> box{"user32.dll", "MessageBoxA"};
template <typename Pointer>
class ExternalFunction {
 public:
  constexpr ExternalFunction(const char* library, const char* function)
      : library_(library), function_(function) {}

  Pointer get() const {
    Pointer p = pointer_.load(std::memory_order_acquire);
    if (!p) {
      p = reinterpret_cast<Pointer>(bindExternal(library_, function_));
      pointer_.store(p, std::memory_order_release);
    }
    return p;
  }
  template <typename... Args>
  auto operator()(Args&&... args) const {
    return get()(static_cast<Args&&>(args)...);
  }
  const char* library() const { return library_; }
  const char* function() const { return function_; }

 private:
  const char* library_;
  const char* function_;
  mutable std::atomic<Pointer> pointer_{nullptr};
};

}  // namespace rt
