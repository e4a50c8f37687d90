// Form data: a program's window and its units (controls) described as plain
// records, from which the window framework builds the native window.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/text.h"

namespace rt {

using UnitId = std::uint32_t;

// The one window of each program.
constexpr UnitId kMainWindowId = 0x52010001;
// Addresses the window itself as a unit.
constexpr UnitId kWindowUnit = 0x06010000;

enum class UnitKind { Window, Label, EditBox, ComboBox, Button, TransLabel, SuperBtn, CheckBox, GroupBox };

// Property 7 values.
enum class MouseCursor : int { Default = 0, Arrow = 1, Hand = 2, Help = 3, IBeam = 4, Wait = 5, Cross = 6, SizeAll = 7, No = 8 };

// 0x00BBGGRR, like a Windows COLORREF.
using Colour = std::uint32_t;
constexpr Colour rgb(int r, int g, int b) {
  return static_cast<Colour>(r & 0xFF) | (static_cast<Colour>(g & 0xFF) << 8) | (static_cast<Colour>(b & 0xFF) << 16);
}
// The kind's usual system colour.
constexpr Colour kDefaultColour = 0xFFFFFFFFu;

// The face the windows' texts are drawn in: a CJK face that Windows has on
// every language setting, named by its English name (which Windows knows on
// every setting, unlike the Chinese one); characters it lacks (emoji, Korean,
// Tibetan, CJK Extension B ...) come from the faces Windows links to it.
constexpr const char kWindowFace[] = "Microsoft YaHei";
// The height of the framework's default font, in pixels at 96 dots per inch.
constexpr int kDefaultFontHeight = 12;

// An empty face with height 0 is the framework's default font (kWindowFace at
// kDefaultFontHeight). An empty face with a height is kWindowFace at that
// height.
struct FontSpec {
  Text face;
  int height = 0;  // character height in pixels
  int weight = 400;
  bool underline = false;
  // DEFAULT_CHARSET: the face is chosen by its name, whatever the system's
  // code page, and its characters are not limited to one code page's.
  int charset = 1;
};

enum class HorizontalAlign { Left, Centre, Right };
// EditBox property 18.
enum class EditInputMode : int { Normal = 0, ReadOnly = 1, Password = 2 };
// ComboBox property 8.
enum class ComboType : int { SimpleList = 0, EditableDropDown = 1, DropDownList = 2 };
enum class WindowBorder : int { None = 0, Resizable = 1, FixedFrame = 2 };
enum class PictureMode { Stretch, TopLeft };

using EventHandler = void (*)();
// Closing: true lets the window close, false keeps it (and the program) running.
using CloseHandler = bool (*)();
// Left button down: x, y in the unit's client area and the MK_* key state.
using MouseHandler = void (*)(int x, int y, int keys);

struct UnitSpec {
  UnitKind kind = UnitKind::Label;
  UnitId id = 0;
  Text name;
  int left = 0, top = 0, width = 0, height = 0;
  Text text;  // text, caption or content at design time
  FontSpec font;
  Colour textColour = kDefaultColour;
  Colour backColour = kDefaultColour;
  MouseCursor cursor = MouseCursor::Default;
  Text tag;
  bool visible = true;
  bool disabled = false;
  // Tab goes through the units of group 0 from top to bottom (then left to
  // right), then those of group 1, and so on: a form in columns gives each
  // column a group.
  int tabGroup = 0;

  // Label, TransLabel
  HorizontalAlign align = HorizontalAlign::Left;
  bool centreVertically = false;  // one line, centred in the box
  bool wordWrap = false;
  bool dragsWindow = false;  // pressing on it moves the window (Label)
  // EditBox
  bool multiLine = false;
  bool verticalScrollBar = false;  // multi-line: a scroll bar at the right
  bool sunkenBorder = false;  // shallow sunken border
  EditInputMode inputMode = EditInputMode::Normal;
  char passwordChar = '*';
  Text cueBanner;  // shown in grey while the box is empty ("待填写")
  // ComboBox
  ComboType comboType = ComboType::EditableDropDown;

  EventHandler onClicked = nullptr;         // Button, SuperBtn
  MouseHandler onLeftButtonDown = nullptr;  // any unit
  // EditBox: its text changed (typed, pasted or set); ComboBox: another entry
  // chosen or the edit part typed into; CheckBox: ticked or cleared.
  EventHandler onChanged = nullptr;
  // EditBox, ComboBox, CheckBox, Button: the unit got or lost the keyboard focus.
  EventHandler onFocused = nullptr;
  EventHandler onFocusLost = nullptr;
};

// A unit of the given kind at its place, everything else at the defaults.
inline UnitSpec makeUnit(UnitKind kind, UnitId id, const Text& name, int left, int top, int width, int height,
                         const Text& text = Text()) {
  UnitSpec u;
  u.kind = kind;
  u.id = id;
  u.name = name;
  u.left = left;
  u.top = top;
  u.width = width;
  u.height = height;
  u.text = text;
  return u;
}

struct WindowForm {
  UnitId id = kMainWindowId;
  Text name;
  int left = 0, top = 0, width = 0, height = 0;  // the whole window, on the screen
  Text title;
  WindowBorder border = WindowBorder::FixedFrame;
  bool controlBox = true;  // title bar with system menu
  bool minimizeBox = true;
  bool maximizeBox = false;
  bool centreOnLoad = true;
  bool escCloses = false;
  bool dragByAnyPoint = false;  // pressing on the background moves the window
  bool showInTaskbar = true;
  bool topmost = false;
  Colour backColour = kDefaultColour;
  PictureMode pictureMode = PictureMode::Stretch;
  Bytes picture;  // bytes of a picture file
  MouseCursor cursor = MouseCursor::Default;
  EventHandler onCreated = nullptr;
  // After the window has been shown and painted for the first time: for what
  // its first picture does not need.
  EventHandler onShown = nullptr;
  CloseHandler onClosing = nullptr;  // none: the window always closes
  // True: the numbers of the form (places, sizes, font heights) are for a
  // screen of 96 dots per inch and are scaled to the screen's setting (the
  // program's manifest declares it DPI-aware), and width and height are the
  // client area's, the frame added around it. Properties read and written
  // later are in the screen's pixels.
  bool scaleToScreen = false;
  std::vector<UnitSpec> units;
};

}  // namespace rt
