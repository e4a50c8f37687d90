// Real mouse and keyboard input (SendInput), arriving at a program the way a
// user's would: through the system's input queue, to the window under the
// pointer and to the window with the keyboard focus.
#pragma once
#include <windows.h>

#include <string>

namespace qptest {

// Moves the pointer to the point of the window's client area and presses and
// releases the left button there. False when the input could not be sent.
bool clickAt(HWND window, int x, int y);
// The same at the middle of the window.
bool clickCentre(HWND window);
// Presses and releases each character's key (printable ASCII, Shift as needed).
bool typeText(const std::string& ascii);
// Presses and releases a virtual key the given number of times.
bool pressKey(WORD virtualKey, int times = 1);

}  // namespace qptest
