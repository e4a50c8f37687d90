// A small note in the middle of the screen, for a wait that has no window of
// its own to show it in.
#pragma once
#include <windows.h>

#include "runtime/handle.h"
#include "runtime/text.h"

namespace rt {

// Shown, on top and without taking the focus, from construction until the
// value goes. Its thread must handle its window's messages meanwhile (see
// waitHandlingMessages), or the note is not painted.
class ScreenNote {
 public:
  explicit ScreenNote(const Text& text);
  ScreenNote(const ScreenNote&) = delete;
  ScreenNote& operator=(const ScreenNote&) = delete;
  HWND handle() const { return window_.get(); }

 private:
  Font font_;  // goes after the window that uses it
  OwnedWindow window_;
};

// Waits up to `milliseconds` for the object (a mutex is then owned, one that
// was abandoned included), handling the thread's window messages meanwhile.
// True when the object was signalled or abandoned.
bool waitHandlingMessages(HANDLE object, DWORD milliseconds);

}  // namespace rt
