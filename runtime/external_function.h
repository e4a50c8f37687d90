// External functions bound by library file name and function name at their
// first call and kept for later calls. A library named without a folder is
// looked for first in the program's folder, then by the system's search; an
// empty library name means the first of the usual system libraries that
// exports the function. A library or export that cannot be found is a fatal
// runtime error naming both.
#pragma once
#include <atomic>

namespace rt {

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
