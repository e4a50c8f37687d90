// Private to the window framework (the runtime/*_win.cpp files that build and
// run windows): the state of a loaded window and of its units, and what those
// files share. Everything here runs on the window's thread unless it says
// otherwise; code outside the framework includes runtime/window_framework.h.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/form.h"
#include "runtime/handle.h"

namespace rt {

constexpr wchar_t kLabelClass[] = L"QuillpostLabel";
constexpr wchar_t kTransLabelClass[] = L"QuillpostTransLabel";
// Height of the list that drops down under a combo box's selection field.
constexpr int kComboListHeight = 200;

struct WindowState;

struct UnitState {
  const UnitSpec* spec = nullptr;
  WindowState* owner = nullptr;
  HWND hwnd = nullptr;
  Font font;  // empty: the framework's default font
  Brush backBrush;
  Text tag;
  MouseCursor cursor = MouseCursor::Default;
  ComboType comboType = ComboType::EditableDropDown;
  EditInputMode inputMode = EditInputMode::Normal;
  wchar_t passwordChar = L'*';
};

struct WindowState {
  const WindowForm* form = nullptr;
  HWND hwnd = nullptr;
  Brush backBrush;
  Bitmap picture;
  SIZE pictureSize{0, 0};
  Bitmap background;  // back colour and picture at client size; transparent labels paint from it
  SIZE backgroundSize{0, 0};
  std::vector<std::unique_ptr<UnitState>> units;
  Text tag;
  MouseCursor cursor = MouseCursor::Default;
  HWND focusChild = nullptr;
  bool focusWhenShown = false;  // setFocus came while the window was hidden
  int dpi = 96;                 // the form's numbers are scaled by dpi / 96
  bool printing = false;        // WM_PRINTCLIENT is drawing the controls
};

// A number of the form in the window's pixels.
inline int scaled(const WindowState& window, int value) { return MulDiv(value, window.dpi, 96); }

// ---- loaded windows (window_framework_win.cpp) ----

// Loaded windows by identifier, behind windowRegistryLock (any thread). A state
// is deleted on its window's thread after it has left this table, so holding
// the lock keeps a found state alive.
std::mutex& windowRegistryLock();
std::map<UnitId, WindowState*>& loadedWindows();
// True from the moment the last loaded window was destroyed (the message loop
// is ending and the program with it) until a window is loaded again; behind
// windowRegistryLock.
bool& lastWindowClosed();
// Whether the calling thread is the one that loads the windows.
bool isWindowThread();

// ---- shared helpers (window_state_win.cpp) ----

WindowState* windowStateOf(HWND hwnd);
UnitState* unitStateOf(HWND hwnd);
COLORREF colourOr(Colour c, int systemColour);
HFONT fontOf(const UnitState& unit);
// dpi: the screen setting the height is scaled to (96: as it is). Every spec
// gives a font: the empty one the framework's default (form.h).
Font createFont(const FontSpec& spec, int dpi = 96);
HCURSOR systemCursor(MouseCursor c);
// A window's text through the UTF-16 calls.
std::wstring windowWideText(HWND hwnd);
Text windowText(HWND hwnd);
void setWindowText(HWND hwnd, const Text& text);
// The text of a combo box entry; "" for an index it does not hold.
Text comboEntryText(HWND combo, int index);
UnitState* findUnit(WindowState& window, HWND hwnd);
UnitState* findUnit(WindowState& window, UnitId id);
// The unit that hwnd is, or is part of (the edit part of a combo box).
UnitState* unitContaining(WindowState& window, HWND hwnd);
// The native window of a unit or of the window itself; nullptr for an unknown unit.
HWND nativeHandle(WindowState& window, UnitId unit);
// A unit's rectangle in the window's client area; the window's on the screen.
RECT placeOf(WindowState& window, HWND hwnd);
// Moves the window as a drag of its caption would.
void startWindowMove(HWND window);

// ---- background (window_background_win.cpp) ----

void rebuildBackground(WindowState& window);
// Copies the window's background under rect (in the window's client area) to dc at 0, 0.
void paintBackground(WindowState& window, HDC dc, const RECT& rect);
void setPicture(WindowState& window, const Bytes& bytes);

// ---- controls ----

// Window procedure of the two label classes (label_win.cpp).
LRESULT CALLBACK labelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Draws an owner-drawn SuperBtn (super_button_win.cpp).
void drawSuperButton(UnitState& unit, const DRAWITEMSTRUCT& item);
// The unit's native control, created in the window; nullptr on failure (window_units_win.cpp).
HWND createNativeUnit(WindowState& window, UnitState& unit, ComboType comboType);
// Gives a combo box another type: a new control takes the old one's entries and place.
void recreateCombo(WindowState& window, UnitState& unit, ComboType type);

// ---- properties (unit_properties_win.cpp) ----

// Number and text forms of one property value.
struct Value {
  int number = 0;
  Text text;
  bool isText = false;
};
Value readValue(WindowState& window, UnitId unitId, int number);
// bytes, when given, are the value of a picture property.
void writeValue(WindowState& window, UnitId unitId, int number, const Value& v, const Bytes* bytes);

// ---- calls from other threads (window_thread_call_win.cpp) ----

enum class Access { General, Read, Write };

// Runs job on the window's thread with the window's state (at once when called
// there); raises the runtime error of the access kind when the window is not
// loaded or lacks the unit. Any thread.
void onWindowThread(UnitId windowId, UnitId unitId, Access access, const std::function<void(WindowState&)>& job);

// The private message that asks a window's thread to run a waiting call.
constexpr UINT kRunOnWindowThread = WM_APP + 0x3A1;
// The window procedure's answer to kRunOnWindowThread: runs the call the
// message names and returns 1, or returns 0 and does nothing when the message
// names no call that this process is waiting on.
LRESULT runWaitingCall(WindowState* window, WPARAM wParam, LPARAM lParam);

[[noreturn]] void raiseWindowError(const char* message, const Text& windowName = "", const Text& unitName = "");

}  // namespace rt
