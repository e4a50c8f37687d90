/*
 * Synthesises mouse clicks and keystrokes for tests through the Win32 SendInput call. The public
 * functions each collect a complete sequence of INPUT events in a vector and submit it with one
 * send call, so the events of a click or a string arrive in one batch. Each returns false when a
 * step fails.
 */
#include "tests/support/user_input.h"

#include <vector>

namespace qptest {
namespace {

bool send(std::vector<INPUT>& inputs) {
  // An empty batch counts as success without calling SendInput; otherwise every event must be
  // inserted.
  return inputs.empty() || SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

INPUT key(WORD virtualKey, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = virtualKey;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

INPUT mouse(DWORD flags, LONG x = 0, LONG y = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = x;
  in.mi.dy = y;
  in.mi.dwFlags = flags;
  return in;
}

}  // namespace

bool clickAt(HWND window, int x, int y) {
  POINT p{x, y};
  if (!ClientToScreen(window, &p)) return false;
  // Absolute positions are 0..65535 over the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // Tracing width 1920: screen x 0 gives 0 and x 1919 gives 65535.
  const LONG ax = static_cast<LONG>((p.x * 65535 + width / 2) / (width - 1));
  const LONG ay = static_cast<LONG>((p.y * 65535 + height / 2) / (height - 1));
  std::vector<INPUT> inputs{mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ax, ay), mouse(MOUSEEVENTF_LEFTDOWN),
                            mouse(MOUSEEVENTF_LEFTUP)};
  return send(inputs);
}

bool clickCentre(HWND window) {
  RECT r;
  // The centre is in client coordinates; clickAt converts it to screen coordinates.
  return GetClientRect(window, &r) && clickAt(window, (r.right - r.left) / 2, (r.bottom - r.top) / 2);
}

bool typeText(const std::string& ascii) {
  std::vector<INPUT> inputs;
  for (char c : ascii) {
    const SHORT scan = VkKeyScanA(c);
    // Unmappable characters fail before anything is sent, so no partial text is typed.
    if (scan == -1) return false;
    const WORD vk = LOBYTE(scan);
    // Only the Shift bit is honoured; other modifier bits are ignored.
    const bool shift = HIBYTE(scan) & 1;
    if (shift) inputs.push_back(key(VK_SHIFT, false));
    inputs.push_back(key(vk, false));
    inputs.push_back(key(vk, true));
    if (shift) inputs.push_back(key(VK_SHIFT, true));
  }
  return send(inputs);
}

bool pressKey(WORD virtualKey, int times) {
  std::vector<INPUT> inputs;
  // A zero or negative count sends nothing and returns true.
  for (int i = 0; i < times; ++i) {
    inputs.push_back(key(virtualKey, false));
    inputs.push_back(key(virtualKey, true));
  }
  return send(inputs);
}

}  // namespace qptest
