// The units that are native controls: creating them (and re-creating a combo
// box that changes type), their left-button event, and the combo box operations.
#include "runtime/window_state.h"

#include <commctrl.h>

#include <vector>

#include "runtime/external_function.h"
#include "runtime/text_encoding.h"
#include "runtime/window_framework.h"

namespace rt {
namespace {

const ExternalFunction<decltype(&::SetWindowSubclass)> setWindowSubclass{"comctl32.dll", "SetWindowSubclass"};
const ExternalFunction<decltype(&::RemoveWindowSubclass)> removeWindowSubclass{"comctl32.dll",
                                                                              "RemoveWindowSubclass"};
const ExternalFunction<decltype(&::DefSubclassProc)> defSubclassProc{"comctl32.dll", "DefSubclassProc"};

// Left button down on a native control.
LRESULT CALLBACK controlSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR data) {
  if (message == WM_LBUTTONDOWN) {
    auto* unit = reinterpret_cast<UnitState*>(data);
    if (unit->spec->onLeftButtonDown)
      unit->spec->onLeftButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                   static_cast<int>(wParam));
  } else if (message == WM_NCDESTROY) {
    removeWindowSubclass(hwnd, controlSubclassProc, 1);
  }
  return defSubclassProc(hwnd, message, wParam, lParam);
}

// Runs op on the combo box's native control on the window thread; op's result,
// or -1 when the unit is not a combo box. Results below 0 come back as -1.
int onCombo(UnitId window, UnitId combo, const std::function<LRESULT(HWND)>& op) {
  int result = -1;
  onWindowThread(window, combo, Access::General, [&](WindowState& w) {
    UnitState* unit = findUnit(w, combo);
    if (!unit || unit->spec->kind != UnitKind::ComboBox) return;
    const LRESULT r = op(unit->hwnd);
    result = r >= 0 ? static_cast<int>(r) : -1;
  });
  return result;
}

}  // namespace

HWND createNativeUnit(WindowState& window, UnitState& unit, ComboType comboType) {
  const UnitSpec& spec = *unit.spec;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  const wchar_t* windowClass = nullptr;
  int height = scaled(window, spec.height);
  Text text = spec.text;
  switch (spec.kind) {
    case UnitKind::Label:
      windowClass = kLabelClass;
      break;
    case UnitKind::TransLabel:
      windowClass = kTransLabelClass;
      break;
    case UnitKind::EditBox:
      windowClass = L"EDIT";
      style |= WS_TABSTOP;
      if (spec.multiLine) style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
      if (spec.multiLine && spec.verticalScrollBar) style |= WS_VSCROLL;
      else style |= ES_AUTOHSCROLL;
      if (spec.inputMode == EditInputMode::Password) style |= ES_PASSWORD;
      if (spec.inputMode == EditInputMode::ReadOnly) style |= ES_READONLY;
      if (spec.sunkenBorder) exStyle |= WS_EX_STATICEDGE;
      break;
    case UnitKind::ComboBox:
      windowClass = L"COMBOBOX";
      style |= WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL;
      if (comboType == ComboType::SimpleList) {
        style |= CBS_SIMPLE;
      } else {
        style |= comboType == ComboType::DropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN;
        height += scaled(window, kComboListHeight);
      }
      text.clear();
      break;
    case UnitKind::Button:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case UnitKind::SuperBtn:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_OWNERDRAW;
      break;
    case UnitKind::CheckBox:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX | BS_NOTIFY;
      break;
    case UnitKind::GroupBox:
      // Drawn by the framework like a transparent label: the system's group
      // box leaves its inside to a parent that does not clip its children.
      windowClass = kTransLabelClass;
      break;
    case UnitKind::Window:
      return nullptr;
  }
  if (spec.visible) style |= WS_VISIBLE;
  if (spec.disabled) style |= WS_DISABLED;
  if ((spec.onFocused || spec.onFocusLost) && spec.kind == UnitKind::Button) style |= BS_NOTIFY;
  HWND hwnd = CreateWindowExW(exStyle, windowClass, wideText(text).c_str(), style, scaled(window, spec.left),
                              scaled(window, spec.top), scaled(window, spec.width), height,
                              window.hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(spec.id)),
                              GetModuleHandleW(nullptr), &unit);
  if (!hwnd) return nullptr;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(unit)), FALSE);
  if (spec.kind == UnitKind::ComboBox && comboType != ComboType::SimpleList && spec.height > 6)
    SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), scaled(window, spec.height) - 6);
  // No length limit (the system's default stops typing and pasting at 30000 characters).
  if (spec.kind == UnitKind::EditBox) SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
  if (spec.kind == UnitKind::EditBox && unit.inputMode == EditInputMode::Password)
    SendMessageW(hwnd, EM_SETPASSWORDCHAR, unit.passwordChar, 0);
  if (spec.kind == UnitKind::EditBox && !spec.cueBanner.empty()) {
    // Common controls 6 (the program's manifest); shown also while the box has the focus.
    SendMessageW(hwnd, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(wideText(spec.cueBanner).c_str()));
  }
  if (spec.onLeftButtonDown && spec.kind != UnitKind::Label && spec.kind != UnitKind::TransLabel)
    setWindowSubclass(hwnd, controlSubclassProc, 1, reinterpret_cast<DWORD_PTR>(&unit));
  return hwnd;
}

void recreateCombo(WindowState& window, UnitState& unit, ComboType type) {
  if (type == unit.comboType) return;
  std::vector<Text> entries;
  const int count = static_cast<int>(SendMessageW(unit.hwnd, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) entries.push_back(comboEntryText(unit.hwnd, i));
  const int selected = static_cast<int>(SendMessageW(unit.hwnd, CB_GETCURSEL, 0, 0));
  const Text editText = windowText(unit.hwnd);
  RECT place;
  GetWindowRect(unit.hwnd, &place);
  MapWindowPoints(nullptr, window.hwnd, reinterpret_cast<POINT*>(&place), 2);
  const bool hadFocus = GetFocus() && (GetFocus() == unit.hwnd || IsChild(unit.hwnd, GetFocus()));
  const DWORD oldStyle = static_cast<DWORD>(GetWindowLongPtrW(unit.hwnd, GWL_STYLE));

  HWND fresh = createNativeUnit(window, unit, type);
  if (!fresh) return;
  OwnedWindow old(unit.hwnd);
  SetWindowPos(fresh, old.get(), place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(fresh, (oldStyle & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  EnableWindow(fresh, !(oldStyle & WS_DISABLED));
  unit.hwnd = fresh;
  unit.comboType = type;
  for (const Text& entry : entries)
    SendMessageW(fresh, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(entry).c_str()));
  if (selected >= 0) SendMessageW(fresh, CB_SETCURSEL, selected, 0);
  else if (type != ComboType::DropDownList) setWindowText(fresh, editText);
  if (window.focusChild == old.get()) window.focusChild = fresh;
  if (hadFocus) SetFocus(fresh);
}

int comboAddItem(UnitId window, UnitId combo, const Text& text) {
  return onCombo(window, combo, [&](HWND hwnd) {
    return SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(text).c_str()));
  });
}

int comboSelectText(UnitId window, UnitId combo, const Text& text) {
  return onCombo(window, combo, [&](HWND hwnd) {
    return SendMessageW(hwnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wideText(text).c_str()));
  });
}

int comboSelectIndex(UnitId window, UnitId combo, int index) {
  return onCombo(window, combo,
                 [&](HWND hwnd) { return SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0); });
}

}  // namespace rt
