// The window framework: builds a program's window from its form data,
// delivers events to the form's handler routines on the window thread, runs
// the message loop, and reads and writes unit properties by number.
//
// Property access, unit handles, focus and combo box operations may be called
// from any thread: the work itself is done on the window's thread.
// Access to a window that is not loaded or to a unit it does not hold is a
// runtime error (the program ends through the error handler).
#pragma once
#include <windows.h>

#include <functional>

#include "runtime/form.h"
#include "runtime/unit_properties.h"

namespace rt {

// Creates the window and its units hidden, raises the created event, then
// shows the window. A window that cannot be built is a runtime error.
// The form must stay alive while the window is loaded.
void loadWindow(const WindowForm& form);
bool isWindowLoaded(UnitId window);

// Runs until every loaded window is closed; returns 0. The keyboard works as
// in a dialog box: Tab and Shift+Tab move between the inputs, Esc closes a
// form that asks for it, Enter presses the focused button (Space the button
// handles itself; in a multi-line edit box Enter stays a line break), and Alt
// with the letter after a button caption's "&" presses that button.
int runMessageLoop();

int readNumberProperty(UnitId window, UnitId unit, int number);
Text readTextProperty(UnitId window, UnitId unit, int number);
// The text of a unit that holds a secret (a password box), read straight into
// *secret with no other copy made by this program: the caller wipes it
// (secret_wipe.h). What *secret held before is wiped first.
void readSecretText(UnitId window, UnitId unit, Text* secret);
// The same as GBK bytes (the password file's form). False, with *secret
// empty, when the text holds a character that GBK lacks.
bool readSecretGbk(UnitId window, UnitId unit, Text* secret);
void writeProperty(UnitId window, UnitId unit, int number, int value);
void writeProperty(UnitId window, UnitId unit, int number, const Text& value);
void writeProperty(UnitId window, UnitId unit, int number, const char* value);
void writeProperty(UnitId window, UnitId unit, int number, const Bytes& value);

// Runs the job on the window's thread (at once when called there) and
// returns when it has run: work of another thread that reads or changes what
// the window's handlers own.
void callOnWindowThread(UnitId window, const std::function<void()>& job);

HWND unitHandle(UnitId window, UnitId unit);
// Keyboard focus to the unit (or the window itself). On a window that is not
// shown yet the focus follows as soon as it shows, before its first picture.
void setFocus(UnitId window, UnitId unit);

// Index of the new entry, -1 on failure.
int comboAddItem(UnitId window, UnitId combo, const Text& text);
// Selects the first entry beginning with the text (case-insensitive); index or -1.
int comboSelectText(UnitId window, UnitId combo, const Text& text);
// Selects the entry at the 0-based index (-1 clears the selection); index or -1.
int comboSelectIndex(UnitId window, UnitId combo, int index);

// Window class of every framework window, for finding them from outside.
constexpr const char kFrameworkWindowClass[] = "QuillpostWindow";
constexpr const wchar_t kFrameworkWindowClassWide[] = L"QuillpostWindow";

}  // namespace rt
