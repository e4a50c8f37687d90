// A window built from form data under Wine, driven from a second thread while
// the window thread runs the message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "runtime/files.h"
#include "runtime/window_framework.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

constexpr rt::UnitId kWindow = 0x52010007;
constexpr rt::UnitId kCaption = 0x16010001, kEdit = 0x16010002, kCombo = 0x16010003, kSuper = 0x16010004,
                     kButton = 0x16010005, kLine = 0x16010006;

std::atomic<int> g_created{0}, g_superClicks{0}, g_buttonClicks{0}, g_captionPresses{0};
std::atomic<DWORD> g_eventThread{0};
std::string g_editAtCreation;
std::atomic<int> g_shown{0};
std::atomic<bool> g_createdBeforeShown{false}, g_visibleAndPaintedWhenShown{false};

void onCreated() {
  ++g_created;
  g_eventThread = GetCurrentThreadId();
  rt::writeProperty(kWindow, kEdit, rt::prop::kEditContent, "在创建时");
  g_editAtCreation = rt::readTextProperty(kWindow, kEdit, rt::prop::kEditContent);
  // Asked for before the window shows: it arrives when it shows.
  rt::setFocus(kWindow, kEdit);
}
void onShown() {
  ++g_shown;
  g_createdBeforeShown = g_created == g_shown;
  HWND window = rt::unitHandle(kWindow, rt::kWindowUnit);
  // Shown, and nothing of it is waiting to be painted.
  g_visibleAndPaintedWhenShown = IsWindowVisible(window) && !GetUpdateRect(window, nullptr, FALSE);
}
void onSuper() { ++g_superClicks; g_eventThread = GetCurrentThreadId(); }
void onButton() { ++g_buttonClicks; }
void onCaptionDown(int x, int y, int keys) {
  if (x == 3 && y == 4) ++g_captionPresses;
  g_eventThread = GetCurrentThreadId();
}

rt::UnitSpec unit(rt::UnitKind kind, rt::UnitId id, int left, int top, int width, int height, const char* text = "") {
  return rt::makeUnit(kind, id, "unit" + std::to_string(id & 0xFF), left, top, width, height, text);
}

const rt::WindowForm& testForm() {
  static const rt::WindowForm form = [] {
    rt::WindowForm f;
    f.id = kWindow;
    f.name = "测试窗口";
    f.width = 320;
    f.height = 240;
    f.title = "标题";
    f.border = rt::WindowBorder::None;
    f.escCloses = true;
    f.backColour = rt::rgb(10, 20, 30);
    f.onCreated = onCreated;
    f.onShown = onShown;
    rt::UnitSpec caption = unit(rt::UnitKind::TransLabel, kCaption, 10, 10, 80, 24, "说明：");
    caption.textColour = rt::rgb(255, 255, 255);
    caption.onLeftButtonDown = onCaptionDown;
    f.units.push_back(caption);
    f.units.push_back(unit(rt::UnitKind::EditBox, kEdit, 100, 10, 200, 24));
    rt::UnitSpec combo = unit(rt::UnitKind::ComboBox, kCombo, 100, 44, 200, 24);
    combo.comboType = rt::ComboType::EditableDropDown;
    f.units.push_back(combo);
    rt::UnitSpec super = unit(rt::UnitKind::SuperBtn, kSuper, 100, 150, 200, 40, "发送(&S)");
    super.onClicked = onSuper;
    f.units.push_back(super);
    rt::UnitSpec button = unit(rt::UnitKind::Button, kButton, 10, 150, 80, 30, "按钮");
    button.onClicked = onButton;
    f.units.push_back(button);
    rt::UnitSpec line = unit(rt::UnitKind::Label, kLine, 10, 100, 290, 1);
    line.backColour = rt::rgb(236, 236, 236);
    f.units.push_back(line);
    return f;
  }();
  return form;
}

}  // namespace

TEST(WindowFramework, BuildsTheFormRaisesEventsAndServesAWorkerThread) {
  rt::loadWindow(testForm());
  ASSERT_TRUE(rt::isWindowLoaded(kWindow));
  const DWORD uiThread = GetCurrentThreadId();
  EXPECT_EQ(g_created, 1);
  EXPECT_EQ(g_eventThread, uiThread);
  EXPECT_EQ(g_editAtCreation, "在创建时");
  EXPECT_EQ(g_shown, 1);
  EXPECT_TRUE(g_createdBeforeShown);
  EXPECT_TRUE(g_visibleAndPaintedWhenShown);

  std::thread worker([&] {
    HWND window = rt::unitHandle(kWindow, rt::kWindowUnit);
    HWND edit = rt::unitHandle(kWindow, kEdit);
    struct CloseAtEnd {
      HWND edit;
      ~CloseAtEnd() { PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001); }  // Esc closes this form
    } closeAtEnd{edit};
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(qptest::className(window), rt::kFrameworkWindowClass);
    EXPECT_EQ(qptest::focusedWindow(window), edit);

    // Geometry: centred on the screen, units where the form puts them.
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 320) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 240) / 2);
    EXPECT_EQ(r.right - r.left, 320);
    const struct { rt::UnitId id; int left, top, width, height; } places[] = {
        {kCaption, 10, 10, 80, 24}, {kEdit, 100, 10, 200, 24}, {kCombo, 100, 44, 200, 24},
        {kSuper, 100, 150, 200, 40}, {kLine, 10, 100, 290, 1}};
    for (const auto& p : places) {
      SCOPED_TRACE(p.id);
      EXPECT_EQ(rt::readNumberProperty(kWindow, p.id, rt::prop::kLeft), p.left);
      EXPECT_EQ(rt::readNumberProperty(kWindow, p.id, rt::prop::kTop), p.top);
      EXPECT_EQ(rt::readNumberProperty(kWindow, p.id, rt::prop::kWidth), p.width);
      EXPECT_EQ(rt::readNumberProperty(kWindow, p.id, rt::prop::kHeight), p.height);
    }

    // Texts round-trip as GBK.
    EXPECT_EQ(rt::readTextProperty(kWindow, kEdit, rt::prop::kEditContent), "在创建时");
    rt::writeProperty(kWindow, kEdit, rt::prop::kEditContent, "");
    EXPECT_EQ(rt::readTextProperty(kWindow, kEdit, rt::prop::kEditContent), "");
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowTitle, "新标题");
    EXPECT_EQ(qptest::windowText(window), "新标题");
    rt::writeProperty(kWindow, kCaption, rt::prop::kTransLabelText, "姓名：");
    EXPECT_EQ(rt::readTextProperty(kWindow, kCaption, rt::prop::kTransLabelText), "姓名：");

    // Combo box: entries, type 2, selected text.
    EXPECT_EQ(rt::comboAddItem(kWindow, kCombo, "建议"), 0);
    EXPECT_EQ(rt::comboAddItem(kWindow, kCombo, "故障"), 1);
    EXPECT_EQ(rt::comboAddItem(kWindow, kCombo, "Beta"), 2);
    rt::writeProperty(kWindow, kCombo, rt::prop::kComboType, static_cast<int>(rt::ComboType::DropDownList));
    EXPECT_EQ(rt::readNumberProperty(kWindow, kCombo, rt::prop::kComboType), 2);
    EXPECT_EQ(rt::readTextProperty(kWindow, kCombo, rt::prop::kComboContent), "");
    EXPECT_EQ(rt::comboSelectText(kWindow, kCombo, "be"), 2);
    EXPECT_EQ(rt::readTextProperty(kWindow, kCombo, rt::prop::kComboContent), "Beta");
    EXPECT_EQ(rt::comboSelectText(kWindow, kCombo, "故"), 1);
    EXPECT_EQ(rt::readTextProperty(kWindow, kCombo, rt::prop::kComboContent), "故障");
    EXPECT_EQ(rt::comboSelectText(kWindow, kCombo, "无此项"), -1);
    EXPECT_EQ(rt::readNumberProperty(kWindow, kCombo, rt::prop::kTop), 44);
    EXPECT_EQ(rt::readNumberProperty(kWindow, kCombo, rt::prop::kHeight), 24);

    // Super button: caption, disable, clicks delivered on the window thread.
    HWND super = rt::unitHandle(kWindow, kSuper);
    rt::writeProperty(kWindow, kSuper, rt::prop::kSuperBtnCaption, "发送中，请稍侯...");
    EXPECT_EQ(rt::readTextProperty(kWindow, kSuper, rt::prop::kSuperBtnCaption), "发送中，请稍侯...");
    rt::writeProperty(kWindow, kSuper, rt::prop::kSuperBtnDisable, 1);
    EXPECT_FALSE(IsWindowEnabled(super));
    EXPECT_EQ(rt::readNumberProperty(kWindow, kSuper, rt::prop::kDisable), 1);
    rt::writeProperty(kWindow, kSuper, rt::prop::kSuperBtnDisable, 0);
    EXPECT_TRUE(IsWindowEnabled(super));
    g_eventThread = 0;
    SendMessageA(super, BM_CLICK, 0, 0);
    EXPECT_EQ(g_superClicks, 1);
    EXPECT_EQ(g_eventThread, uiThread);
    SendMessageA(rt::unitHandle(kWindow, kButton), BM_CLICK, 0, 0);
    EXPECT_EQ(g_buttonClicks, 1);

    // Left button down on a transparent label.
    g_eventThread = 0;
    SendMessageA(rt::unitHandle(kWindow, kCaption), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_EQ(g_captionPresses, 1);
    EXPECT_EQ(g_eventThread, uiThread);

    // Visible flag.
    rt::writeProperty(kWindow, kCaption, rt::prop::kVisible, 0);
    EXPECT_FALSE(IsWindowVisible(rt::unitHandle(kWindow, kCaption)));
    EXPECT_EQ(rt::readNumberProperty(kWindow, kCaption, rt::prop::kVisible), 0);

    // Edit box password mode.
    rt::writeProperty(kWindow, kEdit, rt::prop::kEditInputMode, static_cast<int>(rt::EditInputMode::Password));
    EXPECT_EQ(SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0), '*');

    // Window position and topmost.
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kLeft, 5);
    EXPECT_EQ(rt::readNumberProperty(kWindow, rt::kWindowUnit, rt::prop::kLeft), 5);
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowPosition, rt::prop::kPositionCentred);
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 320) / 2);
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowTopmost, 1);
    EXPECT_TRUE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowTopmost, 0);
    EXPECT_FALSE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowPosition, rt::prop::kPositionMinimised);
    EXPECT_TRUE(qptest::waitUntil([&] { return IsIconic(window) != 0; }, 5000));
    EXPECT_EQ(rt::readNumberProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowPosition), 2);
    rt::writeProperty(kWindow, rt::kWindowUnit, rt::prop::kWindowPosition, rt::prop::kPositionNormal);
    EXPECT_TRUE(qptest::waitUntil([&] { return !IsIconic(window); }, 5000));
  });
  EXPECT_EQ(rt::runMessageLoop(), 0);
  worker.join();
  EXPECT_FALSE(rt::isWindowLoaded(kWindow));
}

namespace {

constexpr rt::UnitId kKeptWindow = 0x52010008;
constexpr rt::UnitId kOneLine = 0x16010001, kManyLines = 0x16010002;
std::atomic<int> g_closeAsks{0};
std::atomic<bool> g_mayClose{false};

bool onClosing() {
  ++g_closeAsks;
  return g_mayClose;
}

const rt::WindowForm& keptForm() {
  static const rt::WindowForm form = [] {
    rt::WindowForm f;
    f.id = kKeptWindow;
    f.name = "留住的窗口";
    f.width = 320;
    f.height = 240;
    f.escCloses = true;
    f.onClosing = onClosing;
    f.units.push_back(unit(rt::UnitKind::EditBox, kOneLine, 10, 10, 200, 24));
    rt::UnitSpec many = unit(rt::UnitKind::EditBox, kManyLines, 10, 40, 200, 100);
    many.multiLine = true;
    f.units.push_back(many);
    return f;
  }();
  return form;
}

}  // namespace

TEST(WindowFramework, EditBoxesTakeLongPastesAndTheFormDecidesOnClosing) {
  rt::loadWindow(keptForm());
  std::thread worker([&] {
    HWND window = rt::unitHandle(kKeptWindow, rt::kWindowUnit);
    struct CloseAtEnd {
      HWND window;
      ~CloseAtEnd() {
        g_mayClose = true;
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
    } closeAtEnd{window};

    // What typing and pasting go through honours the limit: there is none
    // (the system's default would stop at 30000 characters).
    for (rt::UnitId id : {kOneLine, kManyLines}) {
      SCOPED_TRACE(id);
      const std::string line = id == kOneLine ? "guest message " : "guest message\r\n";
      std::string pasted;
      while (pasted.size() < 32000) pasted += line;
      HWND edit = rt::unitHandle(kKeptWindow, id);
      SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(qptest::wideOf(pasted).c_str()));
      EXPECT_EQ(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(pasted.size()));
      EXPECT_EQ(rt::readTextProperty(kKeptWindow, id, rt::prop::kEditContent), pasted);
    }

    // Esc, Alt+F4's system command and a plain WM_CLOSE each ask the form,
    // which keeps the window.
    PostMessageA(rt::unitHandle(kKeptWindow, kOneLine), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(qptest::waitUntil([] { return g_closeAsks == 3; }, 5000)) << g_closeAsks;
    EXPECT_TRUE(rt::isWindowLoaded(kKeptWindow));
    EXPECT_TRUE(IsWindowVisible(window));
  });
  EXPECT_EQ(rt::runMessageLoop(), 0);
  worker.join();
  EXPECT_EQ(g_closeAsks, 4);  // the last one let it close
  EXPECT_FALSE(rt::isWindowLoaded(kKeptWindow));
}

namespace {

constexpr rt::UnitId kKeysWindow = 0x52010009;
constexpr rt::UnitId kKeysEdit = 0x16010001, kKeysSend = 0x16010002, kKeysClose = 0x16010003,
                     kKeysOff = 0x16010004;
std::atomic<int> g_sends{0}, g_closes{0}, g_offs{0};

const rt::WindowForm& keysForm() {
  static const rt::WindowForm form = [] {
    rt::WindowForm f;
    f.id = kKeysWindow;
    f.name = "按键窗口";
    f.width = 320;
    f.height = 240;
    rt::UnitSpec edit = unit(rt::UnitKind::EditBox, kKeysEdit, 10, 10, 200, 100);
    edit.multiLine = true;
    f.units.push_back(edit);
    rt::UnitSpec send = unit(rt::UnitKind::SuperBtn, kKeysSend, 10, 120, 140, 40, "发送留言(&S)");
    send.onClicked = [] { ++g_sends; };
    f.units.push_back(send);
    rt::UnitSpec close = unit(rt::UnitKind::Button, kKeysClose, 160, 120, 70, 30, "关闭(&c)");
    close.onClicked = [] { ++g_closes; };
    f.units.push_back(close);
    rt::UnitSpec off = unit(rt::UnitKind::Button, kKeysOff, 240, 120, 70, 30, "停用(&O)");
    off.onClicked = [] { ++g_offs; };
    off.disabled = true;
    f.units.push_back(off);
    return f;
  }();
  return form;
}

}  // namespace

// As in a dialog box: Enter presses the focused button (Space the button
// handles itself), Alt with a caption's "&" letter presses that button from
// anywhere; Enter in a multi-line box stays a line break, and a disabled
// button or a held key presses nothing.
TEST(WindowFramework, EnterAndAltWithTheMnemonicPressButtons) {
  rt::loadWindow(keysForm());
  std::thread worker([] {
    HWND window = rt::unitHandle(kKeysWindow, rt::kWindowUnit);
    struct CloseAtEnd {
      HWND window;
      ~CloseAtEnd() { PostMessageA(window, WM_CLOSE, 0, 0); }
    } closeAtEnd{window};
    HWND edit = rt::unitHandle(kKeysWindow, kKeysEdit), send = rt::unitHandle(kKeysWindow, kKeysSend);
    HWND close = rt::unitHandle(kKeysWindow, kKeysClose), off = rt::unitHandle(kKeysWindow, kKeysOff);
    const LPARAM down = 0x001C0001, held = down | (1L << 30), alt = 0x20000001;
    auto settled = [] { Sleep(300); };

    PostMessageA(send, WM_KEYDOWN, VK_RETURN, down);
    EXPECT_TRUE(qptest::waitUntil([] { return g_sends == 1; }, 5000)) << g_sends;
    PostMessageA(send, WM_KEYDOWN, VK_RETURN, held);
    PostMessageA(close, WM_KEYDOWN, VK_RETURN, down);
    EXPECT_TRUE(qptest::waitUntil([] { return g_closes == 1; }, 5000)) << g_closes;
    PostMessageA(off, WM_KEYDOWN, VK_RETURN, down);

    // Enter in the multi-line box: a line break, no press.
    rt::writeProperty(kKeysWindow, kKeysEdit, rt::prop::kEditContent, "ab");
    SendMessageA(edit, EM_SETSEL, 1, 1);
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, down);
    EXPECT_TRUE(qptest::waitUntil(
        [] { return rt::readTextProperty(kKeysWindow, kKeysEdit, rt::prop::kEditContent) == "a\r\nb"; }, 5000))
        << rt::readTextProperty(kKeysWindow, kKeysEdit, rt::prop::kEditContent);

    // Alt+S and Alt+C (a mnemonic in either case) from the edit box; Alt+O of
    // the disabled button and Alt+X of none press nothing.
    PostMessageA(edit, WM_SYSKEYDOWN, 'S', alt);
    EXPECT_TRUE(qptest::waitUntil([] { return g_sends == 2; }, 5000)) << g_sends;
    PostMessageA(edit, WM_SYSKEYDOWN, 'C', alt);
    EXPECT_TRUE(qptest::waitUntil([] { return g_closes == 2; }, 5000)) << g_closes;
    PostMessageA(edit, WM_SYSKEYDOWN, 'O', alt);
    PostMessageA(edit, WM_SYSKEYDOWN, 'X', alt);
    PostMessageA(edit, WM_SYSKEYDOWN, 'S', alt | (1L << 30));
    // S without Alt is a letter typed.
    PostMessageA(send, WM_KEYDOWN, 'S', down);
    settled();
    EXPECT_EQ(g_sends, 2);
    EXPECT_EQ(g_closes, 2);
    EXPECT_EQ(g_offs, 0);
    EXPECT_TRUE(rt::isWindowLoaded(kKeysWindow));
  });
  EXPECT_EQ(rt::runMessageLoop(), 0);
  worker.join();
}

// The framework's private messages are the program's own business: another
// process that posts or sends any of them, with any parameters, to a framework
// window changes nothing, and calls from a worker thread still work after it.
TEST(WindowFramework, IgnoresPrivateMessagesFromAnotherProcess) {
  rt::loadWindow(testForm());
  ASSERT_TRUE(rt::isWindowLoaded(kWindow));
  std::thread worker([] {
    HWND window = rt::unitHandle(kWindow, rt::kWindowUnit);
    struct CloseAtEnd {
      HWND window;
      ~CloseAtEnd() { PostMessageA(window, WM_CLOSE, 0, 0); }
    } closeAtEnd{window};

    qptest::TempFolder temp;
    const std::string report = temp.file("report.txt");
    char handle[16];
    std::snprintf(handle, sizeof handle, "%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    qptest::ChildProcess child;
    ASSERT_TRUE(child.start(qptest::binDir() + "\\runtime_child.exe", {"garbage-messages", report, handle}));
    // Some 120,000 messages from another process, each a round trip through the
    // system: seconds on an idle machine, minutes on a busy one.
    EXPECT_EQ(child.waitForExit(420000), std::optional<int>(0));
    const rt::Text delivered = rt::textOfBytes(rt::readFile(report));
    ASSERT_EQ(delivered.rfind("delivered ", 0), 0u) << delivered;
    EXPECT_GT(rt::toInteger(delivered.substr(10)), 50000) << "the messages reached the window";

    EXPECT_EQ(rt::readTextProperty(kWindow, kEdit, rt::prop::kEditContent), "在创建时");
    rt::writeProperty(kWindow, kEdit, rt::prop::kEditContent, "之后");
    EXPECT_EQ(rt::readTextProperty(kWindow, kEdit, rt::prop::kEditContent), "之后");
    EXPECT_EQ(rt::readNumberProperty(kWindow, kEdit, rt::prop::kWidth), 200);
  });
  EXPECT_EQ(rt::runMessageLoop(), 0);
  worker.join();
  EXPECT_FALSE(rt::isWindowLoaded(kWindow));
}

namespace {

constexpr rt::UnitId kFormWindow = 0x52010009;
constexpr rt::UnitId kUpper = 0x16010001, kLower = 0x16010002, kTick = 0x16010003, kFrame = 0x16010004,
                     kChoice = 0x16010005;
std::atomic<int> g_upperChanges{0}, g_tickChanges{0}, g_choiceChanges{0}, g_lowerFocused{0}, g_lowerLeft{0};
std::atomic<DWORD> g_changeThread{0};

void onUpperChanged() {
  ++g_upperChanges;
  g_changeThread = GetCurrentThreadId();
}
void onTickChanged() { ++g_tickChanges; }
void onChoiceChanged() { ++g_choiceChanges; }
void onLowerFocused() { ++g_lowerFocused; }
void onLowerLeft() { ++g_lowerLeft; }

// Two columns: the right one (tab group 1) starts higher than the left one's
// second input, and Tab still finishes the left column first.
const rt::WindowForm& columnsForm() {
  static const rt::WindowForm form = [] {
    rt::WindowForm f;
    f.id = kFormWindow;
    f.name = "两栏窗口";
    f.width = 300;
    f.height = 200;
    f.border = rt::WindowBorder::FixedFrame;
    f.scaleToScreen = true;
    f.escCloses = true;
    rt::UnitSpec frame = unit(rt::UnitKind::GroupBox, kFrame, 5, 5, 140, 150, "分组");
    f.units.push_back(frame);
    rt::UnitSpec upper = unit(rt::UnitKind::EditBox, kUpper, 160, 10, 120, 24);
    upper.tabGroup = 1;
    upper.onChanged = onUpperChanged;
    f.units.push_back(upper);
    rt::UnitSpec lower = unit(rt::UnitKind::EditBox, kLower, 10, 50, 120, 24);
    lower.onFocused = onLowerFocused;
    lower.onFocusLost = onLowerLeft;
    f.units.push_back(lower);
    rt::UnitSpec tick = unit(rt::UnitKind::CheckBox, kTick, 10, 90, 120, 24, "附带截图");
    tick.onChanged = onTickChanged;
    f.units.push_back(tick);
    rt::UnitSpec choice = unit(rt::UnitKind::ComboBox, kChoice, 160, 100, 120, 24);
    choice.comboType = rt::ComboType::DropDownList;
    choice.tabGroup = 1;
    choice.onChanged = onChoiceChanged;
    f.units.push_back(choice);
    return f;
  }();
  return form;
}

}  // namespace

TEST(WindowFramework, ChangeAndFocusEventsCheckBoxesGroupBoxesTabGroupsAndScaling) {
  rt::loadWindow(columnsForm());
  const DWORD uiThread = GetCurrentThreadId();
  std::thread worker([&] {
    HWND window = rt::unitHandle(kFormWindow, rt::kWindowUnit);
    struct CloseAtEnd {
      HWND window;
      ~CloseAtEnd() { PostMessageA(window, WM_CLOSE, 0, 0); }
    } closeAtEnd{window};

    // The form's numbers at the screen's setting, width and height the client area's.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, MulDiv(300, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(200, dpi, 96));
    EXPECT_EQ(rt::readNumberProperty(kFormWindow, kLower, rt::prop::kTop), MulDiv(50, dpi, 96));
    EXPECT_EQ(rt::readNumberProperty(kFormWindow, kChoice, rt::prop::kWidth), MulDiv(120, dpi, 96));

    // A group box lies under the controls it frames, and keeps its caption.
    EXPECT_EQ(GetWindow(rt::unitHandle(kFormWindow, kFrame), GW_HWNDNEXT), nullptr);
    EXPECT_EQ(rt::readTextProperty(kFormWindow, kFrame, rt::prop::kGroupBoxCaption), "分组");

    // Text set or typed: the change event, on the window's thread.
    HWND upper = rt::unitHandle(kFormWindow, kUpper);
    rt::writeProperty(kFormWindow, kUpper, rt::prop::kEditContent, "甲");
    SendMessageA(upper, WM_CHAR, 'x', 0);
    EXPECT_EQ(g_upperChanges, 2);
    EXPECT_EQ(g_changeThread, uiThread);

    // A check box: clicked, read, written (the change event each time).
    HWND tick = rt::unitHandle(kFormWindow, kTick);
    EXPECT_EQ(rt::readNumberProperty(kFormWindow, kTick, rt::prop::kCheckBoxValue), 0);
    SendMessageA(tick, BM_CLICK, 0, 0);
    EXPECT_EQ(rt::readNumberProperty(kFormWindow, kTick, rt::prop::kCheckBoxValue), 1);
    rt::writeProperty(kFormWindow, kTick, rt::prop::kCheckBoxValue, 0);
    EXPECT_EQ(SendMessageA(tick, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(g_tickChanges, 2);
    EXPECT_EQ(rt::readTextProperty(kFormWindow, kTick, rt::prop::kCheckBoxCaption), "附带截图");

    // A combo box's choice, as the control reports it.
    HWND choice = rt::unitHandle(kFormWindow, kChoice);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(kChoice & 0xFFFF, CBN_SELCHANGE), reinterpret_cast<LPARAM>(choice));
    EXPECT_EQ(g_choiceChanges, 1);

    // Focus in and out.
    rt::setFocus(kFormWindow, kLower);
    EXPECT_EQ(g_lowerFocused, 1);
    // Tab: the rest of the left column, then the right column from its top.
    HWND lower = rt::unitHandle(kFormWindow, kLower);
    EXPECT_TRUE(qptest::waitUntil([&] { return qptest::focusedWindow(window) == lower; }, 5000));
    for (HWND next : {tick, upper, choice, lower}) {
      PostMessageA(qptest::focusedWindow(window), WM_KEYDOWN, VK_TAB, 0x000F0001);
      EXPECT_TRUE(qptest::waitUntil([&] { return qptest::focusedWindow(window) == next; }, 5000))
          << GetDlgCtrlID(qptest::focusedWindow(window));
    }
    EXPECT_EQ(g_lowerLeft, 1);
    EXPECT_EQ(g_lowerFocused, 2);

    // Every character a box holds is read and written whole, GBK or not:
    // what is pasted comes out as it went in, and what the program writes
    // is what the box holds in UTF-16.
    const struct {
      const wchar_t* utf16;
      const char* utf8;
    } texts[] = {
        {L"\u6B22\U0001F600", u8"欢😀"},
        {L"\u738B\u4DAE\U00020BB7", u8"王䶮𠮷"},
        {L"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD", u8"👨‍👩‍👧 👍🏽"},
        {L"\uC548\uB155\uD558\uC138\uC694 \u3042\u308A\u304C\u3068\u3046", u8"안녕하세요 ありがとう"},
        {L"\u5F35\u4E09", u8"張三"},
    };
    for (const auto& t : texts) {
      SCOPED_TRACE(t.utf8);
      SetWindowTextW(upper, t.utf16);
      EXPECT_EQ(rt::readTextProperty(kFormWindow, kUpper, rt::prop::kEditContent), t.utf8);
      rt::writeProperty(kFormWindow, kUpper, rt::prop::kEditContent, "");
      rt::writeProperty(kFormWindow, kUpper, rt::prop::kEditContent, t.utf8);
      wchar_t held[32] = {};
      GetWindowTextW(upper, held, 32);
      EXPECT_EQ(std::wstring(held), t.utf16);
    }
  });
  EXPECT_EQ(rt::runMessageLoop(), 0);
  worker.join();
}
