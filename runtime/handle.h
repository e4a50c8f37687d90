// Owners for Windows handles, device contexts, GDI objects and COM references.
#pragma once
#include <windows.h>
#include <objidl.h>

#include <utility>

#include "runtime/com_api.h"

namespace rt {

// A move-only owner of a value that is released by Traits::release.
template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;
  UniqueHandle() = default;
  explicit UniqueHandle(Value v) : value_(v) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Value get() const { return value_; }
  explicit operator bool() const { return Traits::valid(value_); }
  Value release() { return std::exchange(value_, Traits::invalid()); }
  void reset(Value v = Traits::invalid()) {
    if (Traits::valid(value_)) Traits::release(value_);
    value_ = v;
  }

 private:
  Value value_ = Traits::invalid();
};

struct KernelHandleTraits {
  using Value = HANDLE;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr && v != INVALID_HANDLE_VALUE; }
  static void release(Value v) { CloseHandle(v); }
};
struct FileHandleTraits : KernelHandleTraits {
  static Value invalid() { return INVALID_HANDLE_VALUE; }
};
template <typename T>
struct GdiObjectTraits {
  using Value = T;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { DeleteObject(v); }
};
struct MemoryDcTraits {
  using Value = HDC;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { DeleteDC(v); }
};
struct ModuleTraits {
  using Value = HMODULE;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { FreeLibrary(v); }
};
struct GlobalMemoryTraits {
  using Value = HGLOBAL;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { GlobalFree(v); }
};
struct WindowTraits {
  using Value = HWND;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { if (IsWindow(v)) DestroyWindow(v); }
};

struct WindowsHookTraits {
  using Value = HHOOK;
  static Value invalid() { return nullptr; }
  static bool valid(Value v) { return v != nullptr; }
  static void release(Value v) { UnhookWindowsHookEx(v); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using MemoryDc = UniqueHandle<MemoryDcTraits>;
using ModuleHandle = UniqueHandle<ModuleTraits>;
using GlobalMemory = UniqueHandle<GlobalMemoryTraits>;
using OwnedWindow = UniqueHandle<WindowTraits>;
using WindowsHook = UniqueHandle<WindowsHookTraits>;
template <typename T>
using GdiObject = UniqueHandle<GdiObjectTraits<T>>;
using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;
using Font = GdiObject<HFONT>;
using Region = GdiObject<HRGN>;

// GetDC / ReleaseDC of a window.
class WindowDc {
 public:
  explicit WindowDc(HWND w) : window_(w), dc_(GetDC(w)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() { if (dc_) ReleaseDC(window_, dc_); }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint / EndPaint.
class PaintDc {
 public:
  explicit PaintDc(HWND w) : window_(w) { dc_ = BeginPaint(w, &ps_); }
  PaintDc(const PaintDc&) = delete;
  PaintDc& operator=(const PaintDc&) = delete;
  ~PaintDc() { EndPaint(window_, &ps_); }
  HDC get() const { return dc_; }
  const PAINTSTRUCT& paint() const { return ps_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// Selects an object into a DC for the lifetime of this value.
class SelectObjectScope {
 public:
  SelectObjectScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  SelectObjectScope(const SelectObjectScope&) = delete;
  SelectObjectScope& operator=(const SelectObjectScope&) = delete;
  ~SelectObjectScope() { if (dc_ && previous_) SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// COM on this thread for the lifetime of this value (single-threaded
// apartment); balanced only when this value's initialisation succeeded, so a
// thread already in another apartment keeps it.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(com::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() { if (initialised_) com::CoUninitialize(); }

 private:
  bool initialised_;
};

// A counted COM reference.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~ComRef() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() { reset(); return &p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { if (p_) { p_->Release(); p_ = nullptr; } }

 private:
  T* p_ = nullptr;
};

}  // namespace rt
