// Reading and writing unit properties by number (runtime/unit_properties.h).
#include <algorithm>
#include <functional>
#include <string>

#include "runtime/secret_wipe.h"
#include "runtime/text_encoding.h"
#include "runtime/window_framework.h"
#include "runtime/window_state.h"

namespace rt {
namespace {

// The kind's property that is its native window text (title, text, caption or
// content); -1 for a combo box, whose content property depends on its type.
int windowTextProperty(UnitKind kind) {
  switch (kind) {
    case UnitKind::Window: return prop::kWindowTitle;
    case UnitKind::Label: return prop::kLabelText;
    case UnitKind::TransLabel: return prop::kTransLabelText;
    case UnitKind::Button: return prop::kButtonCaption;
    case UnitKind::EditBox: return prop::kEditContent;
    case UnitKind::SuperBtn: return prop::kSuperBtnCaption;
    case UnitKind::CheckBox: return prop::kCheckBoxCaption;
    case UnitKind::GroupBox: return prop::kGroupBoxCaption;
    case UnitKind::ComboBox: return -1;
  }
  return -1;
}

void writeAny(UnitId window, UnitId unit, int number, const Value& value, const Bytes* bytes) {
  onWindowThread(window, unit, Access::Write, [&](WindowState& w) { writeValue(w, unit, number, value, bytes); });
}

Value readAny(UnitId window, UnitId unit, int number) {
  Value v;
  onWindowThread(window, unit, Access::Read, [&](WindowState& w) { v = readValue(w, unit, number); });
  return v;
}

}  // namespace

Value readValue(WindowState& window, UnitId unitId, int number) {
  Value v;
  const bool isWindow = unitId == kWindowUnit;
  UnitState* unit = isWindow ? nullptr : findUnit(window, unitId);
  HWND hwnd = nativeHandle(window, unitId);
  if (number >= prop::kLeft && number <= prop::kHeight) {
    // A closed drop-down combo box is as high as its selection field.
    RECT r = placeOf(window, hwnd);
    const LONG values[] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    v.number = static_cast<int>(values[number]);
    return v;
  }
  switch (number) {
    case prop::kTag:
      v.isText = true;
      v.text = isWindow ? window.tag : unit->tag;
      return v;
    case prop::kVisible:
      v.number = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
      return v;
    case prop::kDisable:
      v.number = IsWindowEnabled(hwnd) ? 0 : 1;
      return v;
    case prop::kMousePointer:
      v.number = static_cast<int>(isWindow ? window.cursor : unit->cursor);
      return v;
  }
  const UnitKind kind = isWindow ? UnitKind::Window : unit->spec->kind;
  if (number == windowTextProperty(kind)) {
    v.isText = true;
    v.text = windowText(hwnd);
    return v;
  }
  if (kind == UnitKind::Window && number == prop::kWindowPosition) {
    v.number = IsIconic(hwnd) ? prop::kPositionMinimised : IsZoomed(hwnd) ? prop::kPositionMaximised : prop::kPositionNormal;
  } else if (kind == UnitKind::Window && number == prop::kWindowTopmost) {
    v.number = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0;
  } else if (kind == UnitKind::EditBox && number == prop::kEditInputMode) {
    v.number = static_cast<int>(unit->inputMode);
  } else if (kind == UnitKind::EditBox && number == prop::kEditPasswordChar) {
    v.isText = true;
    v.text = characterText(unit->passwordChar);
  } else if (kind == UnitKind::CheckBox && number == prop::kCheckBoxValue) {
    v.number = SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  } else if (kind == UnitKind::ComboBox && number == prop::kComboType) {
    v.number = static_cast<int>(unit->comboType);
  } else if (kind == UnitKind::ComboBox && number == prop::kComboContent) {
    // A drop-down list has no edit part: its content is the selected entry.
    const int selected = static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0));
    v.isText = true;
    v.text = unit->comboType != ComboType::DropDownList ? windowText(hwnd)
             : selected >= 0                            ? comboEntryText(hwnd, selected)
                                                        : Text();
  }
  return v;
}

void writeValue(WindowState& window, UnitId unitId, int number, const Value& v, const Bytes* bytes) {
  const bool isWindow = unitId == kWindowUnit;
  UnitState* unit = isWindow ? nullptr : findUnit(window, unitId);
  HWND hwnd = nativeHandle(window, unitId);
  const int n = v.isText ? toInteger(v.text) : v.number;
  const Text text = v.isText ? v.text : toText(v.number);
  if (number >= prop::kLeft && number <= prop::kHeight) {
    RECT r = placeOf(window, hwnd);
    int values[] = {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                    static_cast<int>(r.bottom - r.top)};
    if (unit && unit->spec->kind == UnitKind::ComboBox && unit->comboType != ComboType::SimpleList) {
      if (number == prop::kHeight) SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, n - 6));
      values[3] += scaled(window, kComboListHeight);
      if (number == prop::kHeight) return;
    }
    values[number] = n;
    SetWindowPos(hwnd, nullptr, values[0], values[1], values[2], values[3], SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  switch (number) {
    case prop::kTag:
      (isWindow ? window.tag : unit->tag) = text;
      return;
    case prop::kVisible:
      ShowWindow(hwnd, n ? (isWindow ? SW_SHOW : SW_SHOWNA) : SW_HIDE);
      return;
    case prop::kDisable:
      EnableWindow(hwnd, n ? FALSE : TRUE);
      return;
    case prop::kMousePointer:
      (isWindow ? window.cursor : unit->cursor) = static_cast<MouseCursor>(n);
      return;
  }
  const UnitKind kind = isWindow ? UnitKind::Window : unit->spec->kind;
  if (number == windowTextProperty(kind)) {
    setWindowText(hwnd, text);
    if (kind == UnitKind::SuperBtn) InvalidateRect(hwnd, nullptr, FALSE);  // owner-drawn: no repaint of its own
    return;
  }
  switch (kind) {
    case UnitKind::Window:
      if (number == prop::kWindowPicture) {
        setPicture(window, bytes ? *bytes : toBytes(text));
      } else if (number == prop::kWindowPosition) {
        const bool shown = IsWindowVisible(hwnd);
        if (n == prop::kPositionCentred) {
          RECT r;
          GetWindowRect(hwnd, &r);
          SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
                       (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (shown) {
          ShowWindow(hwnd, n == prop::kPositionMinimised   ? SW_MINIMIZE
                           : n == prop::kPositionMaximised ? SW_MAXIMIZE
                                                           : SW_RESTORE);
        }
      } else if (number == prop::kWindowTopmost) {
        SetWindowPos(hwnd, n ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      }
      break;
    case UnitKind::EditBox:
      if (number == prop::kEditInputMode) {
        unit->inputMode = static_cast<EditInputMode>(n);
        SendMessageW(hwnd, EM_SETREADONLY, unit->inputMode == EditInputMode::ReadOnly, 0);
        SendMessageW(hwnd, EM_SETPASSWORDCHAR, unit->inputMode == EditInputMode::Password ? unit->passwordChar : 0, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
      } else if (number == prop::kEditPasswordChar) {
        // A text gives its first UTF-16 unit (a character of the Basic Multilingual Plane).
        const std::wstring wide = v.isText ? wideText(text) : std::wstring();
        unit->passwordChar = v.isText ? (wide.empty() ? L'*' : wide[0]) : static_cast<wchar_t>(n);
        if (unit->inputMode == EditInputMode::Password) {
          SendMessageW(hwnd, EM_SETPASSWORDCHAR, unit->passwordChar, 0);
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      break;
    case UnitKind::ComboBox:
      if (number == prop::kComboType) {
        if (n >= 0 && n <= 2) recreateCombo(window, *unit, static_cast<ComboType>(n));
      } else if (number == prop::kComboContent) {
        if (unit->comboType == ComboType::DropDownList)
          SendMessageW(hwnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wideText(text).c_str()));
        else
          setWindowText(hwnd, text);
      }
      break;
    case UnitKind::CheckBox:
      // As a click would, the change event included.
      if (number == prop::kCheckBoxValue) {
        SendMessageW(hwnd, BM_SETCHECK, n ? BST_CHECKED : BST_UNCHECKED, 0);
        if (unit->spec->onChanged) unit->spec->onChanged();
      }
      break;
    case UnitKind::Label:
    case UnitKind::TransLabel:
    case UnitKind::Button:
    case UnitKind::SuperBtn:
    case UnitKind::GroupBox:
      break;
  }
}

int readNumberProperty(UnitId window, UnitId unit, int number) {
  const Value v = readAny(window, unit, number);
  return v.isText ? toInteger(v.text) : v.number;
}

Text readTextProperty(UnitId window, UnitId unit, int number) {
  const Value v = readAny(window, unit, number);
  return v.isText ? v.text : toText(v.number);
}

namespace {

// The unit's UTF-16 text, converted by `convert` into *secret; the UTF-16
// copy is wiped before this returns. False when convert refused it.
bool readSecret(UnitId window, UnitId unit, Text* secret,
                const std::function<bool(const char16_t*, std::size_t, Text*)>& convert) {
  wipeText(*secret);
  bool ok = true;
  onWindowThread(window, unit, Access::Read, [&](WindowState& w) {
    HWND hwnd = nativeHandle(w, unit);
    const int n = GetWindowTextLengthW(hwnd);
    if (n <= 0) return;
    std::u16string units(static_cast<std::size_t>(n) + 1, u'\0');
    const int got = GetWindowTextW(hwnd, reinterpret_cast<wchar_t*>(&units[0]), n + 1);
    ok = convert(units.data(), got > 0 ? static_cast<std::size_t>(got) : 0, secret);
    for (char16_t& u : units) *static_cast<volatile char16_t*>(&u) = 0;
  });
  if (!ok) wipeText(*secret);
  return ok;
}

}  // namespace

void readSecretText(UnitId window, UnitId unit, Text* secret) {
  readSecret(window, unit, secret, [](const char16_t* units, std::size_t size, Text* out) {
    // Sized first, then written in place: no temporary.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const char16_t u = units[i];
      const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
      bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : pair ? 4 : 3;
      if (pair) ++i;
    }
    out->reserve(bytes);
    for (std::size_t i = 0; i < size; ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      else if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
      // Byte by byte into the reserved room: no temporary string holds a piece.
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return true;
  });
}

bool readSecretGbk(UnitId window, UnitId unit, Text* secret) { return readSecret(window, unit, secret, gbkFromUtf16); }

void writeProperty(UnitId window, UnitId unit, int number, int value) {
  Value v;
  v.number = value;
  writeAny(window, unit, number, v, nullptr);
}

void writeProperty(UnitId window, UnitId unit, int number, const Text& value) {
  Value v;
  v.isText = true;
  v.text = value;
  writeAny(window, unit, number, v, nullptr);
}

void writeProperty(UnitId window, UnitId unit, int number, const char* value) {
  writeProperty(window, unit, number, Text(value ? value : ""));
}

void writeProperty(UnitId window, UnitId unit, int number, const Bytes& value) {
  Value v;
  v.isText = true;
  v.text = textOfBytes(value);
  writeAny(window, unit, number, v, &value);
}

}  // namespace rt
