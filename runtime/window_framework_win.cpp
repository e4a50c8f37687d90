#include "runtime/window_framework.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/handle.h"
#include "runtime/picture_decoder.h"
#include "runtime/runtime_error.h"

namespace rt {
namespace {

constexpr UINT kRunOnWindowThread = WM_APP + 0x3A1;
constexpr char kLabelClass[] = "QuillpostLabel";
constexpr char kTransLabelClass[] = "QuillpostTransLabel";
constexpr int kComboListHeight = 200;

constexpr char kErrorWindowNotLoaded[] = "未载入欲访问窗口组件所在的窗口";
constexpr char kErrorNoSuchUnit[] = "指定窗口或窗口组件不存在或尚未载入";
constexpr char kErrorReadNotLoaded[] = "读取组件属性时发现指定窗口尚未载入";
constexpr char kErrorWriteNotLoaded[] = "修改组件属性时发现指定窗口尚未载入";
constexpr char kErrorLoadFailed[] = "载入启动窗口失败";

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
  char passwordChar = '*';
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
};

// Loaded windows. A state is deleted on its window's thread after it has
// left this table, so holding the lock keeps a found state alive.
std::mutex g_registryMutex;
std::map<UnitId, WindowState*>& registry() {
  static std::map<UnitId, WindowState*> windows;
  return windows;
}

WindowState* windowStateOf(HWND hwnd) { return reinterpret_cast<WindowState*>(GetWindowLongPtrA(hwnd, 0)); }
UnitState* unitStateOf(HWND hwnd) { return reinterpret_cast<UnitState*>(GetWindowLongPtrA(hwnd, 0)); }

COLORREF colourOr(Colour c, int systemColour) {
  return c == kDefaultColour ? GetSysColor(systemColour) : static_cast<COLORREF>(c);
}

HFONT fontOf(const UnitState& unit) {
  return unit.font ? unit.font.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

Font createFont(const FontSpec& spec) {
  if (spec.face.empty() && spec.height == 0) return Font();
  LOGFONTA lf{};
  lf.lfHeight = -spec.height;
  lf.lfWeight = spec.weight;
  lf.lfUnderline = spec.underline ? TRUE : FALSE;
  lf.lfCharSet = static_cast<BYTE>(spec.charset);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  lstrcpynA(lf.lfFaceName, spec.face.c_str(), LF_FACESIZE);
  return Font(CreateFontIndirectA(&lf));
}

HCURSOR systemCursor(MouseCursor c) {
  LPCSTR id = nullptr;
  switch (c) {
    case MouseCursor::Default: return nullptr;
    case MouseCursor::Arrow: id = IDC_ARROW; break;
    case MouseCursor::Hand: id = IDC_HAND; break;
    case MouseCursor::Help: id = IDC_HELP; break;
    case MouseCursor::IBeam: id = IDC_IBEAM; break;
    case MouseCursor::Wait: id = IDC_WAIT; break;
    case MouseCursor::Cross: id = IDC_CROSS; break;
    case MouseCursor::SizeAll: id = IDC_SIZEALL; break;
    case MouseCursor::No: id = IDC_NO; break;
  }
  return LoadCursorA(nullptr, id);
}

Text windowText(HWND hwnd) {
  int n = GetWindowTextLengthA(hwnd);
  if (n <= 0) return Text();
  Text text(static_cast<std::size_t>(n) + 1, '\0');
  n = GetWindowTextA(hwnd, &text[0], n + 1);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

UnitState* findUnit(WindowState& window, HWND hwnd) {
  for (auto& unit : window.units)
    if (unit->hwnd == hwnd) return unit.get();
  return nullptr;
}

UnitState* findUnit(WindowState& window, UnitId id) {
  for (auto& unit : window.units)
    if (unit->spec->id == id) return unit.get();
  return nullptr;
}

// The unit that hwnd is, or is part of (the edit part of a combo box).
UnitState* unitContaining(WindowState& window, HWND hwnd) {
  for (HWND h = hwnd; h && h != window.hwnd; h = GetParent(h))
    if (UnitState* unit = findUnit(window, h)) return unit;
  return nullptr;
}

void startWindowMove(HWND window) {
  ReleaseCapture();
  SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// ---- background ------------------------------------------------------------

void rebuildBackground(WindowState& window) {
  RECT client;
  GetClientRect(window.hwnd, &client);
  const int w = std::max(1L, client.right), h = std::max(1L, client.bottom);
  WindowDc screen(window.hwnd);
  Bitmap background(CreateCompatibleBitmap(screen.get(), w, h));
  MemoryDc dc(CreateCompatibleDC(screen.get()));
  if (!background || !dc) return;
  {
    SelectObjectScope selected(dc.get(), background.get());
    RECT all{0, 0, w, h};
    FillRect(dc.get(), &all, window.backBrush.get());
    if (window.picture) {
      MemoryDc source(CreateCompatibleDC(screen.get()));
      SelectObjectScope picture(source.get(), window.picture.get());
      if (window.form->pictureMode == PictureMode::Stretch) {
        SetStretchBltMode(dc.get(), HALFTONE);
        SetBrushOrgEx(dc.get(), 0, 0, nullptr);
        StretchBlt(dc.get(), 0, 0, w, h, source.get(), 0, 0, window.pictureSize.cx, window.pictureSize.cy, SRCCOPY);
      } else {
        BitBlt(dc.get(), 0, 0, window.pictureSize.cx, window.pictureSize.cy, source.get(), 0, 0, SRCCOPY);
      }
    }
  }
  window.background = std::move(background);
  window.backgroundSize = SIZE{w, h};
}

// Copies the window's background under rect (in the window's client area) to dc at 0, 0.
void paintBackground(WindowState& window, HDC dc, const RECT& rect) {
  if (!window.background) rebuildBackground(window);
  MemoryDc source(CreateCompatibleDC(dc));
  if (!source || !window.background) return;
  SelectObjectScope selected(source.get(), window.background.get());
  BitBlt(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top, source.get(), rect.left, rect.top, SRCCOPY);
}

void setPicture(WindowState& window, const Bytes& bytes) {
  window.picture = decodePicture(bytes, &window.pictureSize);
  rebuildBackground(window);
  RedrawWindow(window.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---- labels ----------------------------------------------------------------

// Draws the label into target (its paint DC, or a DC given by WM_PRINTCLIENT).
void paintLabel(HWND hwnd, UnitState& unit, HDC target) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = std::max(1L, client.right), h = std::max(1L, client.bottom);
  MemoryDc dc(CreateCompatibleDC(target));
  Bitmap buffer(CreateCompatibleBitmap(target, w, h));
  if (!dc || !buffer) return;
  SelectObjectScope selected(dc.get(), buffer.get());
  const UnitSpec& spec = *unit.spec;
  if (spec.kind == UnitKind::TransLabel) {
    RECT place = client;
    MapWindowPoints(hwnd, unit.owner->hwnd, reinterpret_cast<POINT*>(&place), 2);
    paintBackground(*unit.owner, dc.get(), place);
  } else {
    FillRect(dc.get(), &client, unit.backBrush.get());
  }
  Text text = windowText(hwnd);
  if (!text.empty()) {
    SelectObjectScope font(dc.get(), fontOf(unit));
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), colourOr(spec.textColour, COLOR_WINDOWTEXT));
    UINT format = DT_NOPREFIX;
    format |= spec.align == HorizontalAlign::Centre ? DT_CENTER : spec.align == HorizontalAlign::Right ? DT_RIGHT : DT_LEFT;
    if (spec.centreVertically) format |= DT_SINGLELINE | DT_VCENTER;
    else if (spec.wordWrap) format |= DT_WORDBREAK;
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc.get(), GetSysColor(COLOR_GRAYTEXT));
    RECT box = client;
    DrawTextA(dc.get(), text.c_str(), static_cast<int>(text.size()), &box, format);
  }
  BitBlt(target, 0, 0, w, h, dc.get(), 0, 0, SRCCOPY);
}

LRESULT CALLBACK labelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  UnitState* unit = unitStateOf(hwnd);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(
                                     static_cast<CREATESTRUCTA*>(reinterpret_cast<void*>(lParam))->lpCreateParams));
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (unit) {
        PaintDc paint(hwnd);
        paintLabel(hwnd, *unit, paint.get());
        return 0;
      }
      break;
    case WM_PRINTCLIENT:
      if (unit) {
        paintLabel(hwnd, *unit, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      break;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      if (unit) {
        HWND root = unit->owner->hwnd;
        if (unit->spec->onLeftButtonDown)
          unit->spec->onLeftButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                       static_cast<int>(wParam));
        if (unit->spec->dragsWindow && IsWindow(root)) startWindowMove(root);
        return 0;
      }
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Left button down on a native control.
LRESULT CALLBACK controlSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                     DWORD_PTR data) {
  if (message == WM_LBUTTONDOWN) {
    auto* unit = reinterpret_cast<UnitState*>(data);
    if (unit->spec->onLeftButtonDown)
      unit->spec->onLeftButtonDown(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                   static_cast<int>(wParam));
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, controlSubclassProc, 1);
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// ---- super button ----------------------------------------------------------

void drawSuperButton(UnitState& unit, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool disabled = item.itemState & ODS_DISABLED;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  if (pressed) {
    RECT inner = r;
    InflateRect(&inner, -1, -1);
    DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT);
    OffsetRect(&r, 1, 1);
  }
  Text caption = windowText(item.hwndItem);
  SelectObjectScope font(dc, fontOf(unit));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- units -----------------------------------------------------------------

HWND createNativeUnit(WindowState& window, UnitState& unit, ComboType comboType) {
  const UnitSpec& spec = *unit.spec;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  const char* windowClass = nullptr;
  int height = spec.height;
  Text text = spec.text;
  switch (spec.kind) {
    case UnitKind::Label:
      windowClass = kLabelClass;
      break;
    case UnitKind::TransLabel:
      windowClass = kTransLabelClass;
      break;
    case UnitKind::EditBox:
      windowClass = "EDIT";
      style |= WS_TABSTOP;
      if (spec.multiLine) style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
      else style |= ES_AUTOHSCROLL;
      if (spec.inputMode == EditInputMode::Password) style |= ES_PASSWORD;
      if (spec.inputMode == EditInputMode::ReadOnly) style |= ES_READONLY;
      if (spec.sunkenBorder) exStyle |= WS_EX_STATICEDGE;
      break;
    case UnitKind::ComboBox:
      windowClass = "COMBOBOX";
      style |= WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL;
      if (comboType == ComboType::SimpleList) {
        style |= CBS_SIMPLE;
      } else {
        style |= comboType == ComboType::DropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN;
        height += kComboListHeight;
      }
      text.clear();
      break;
    case UnitKind::Button:
      windowClass = "BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case UnitKind::SuperBtn:
      windowClass = "BUTTON";
      style |= WS_TABSTOP | BS_OWNERDRAW;
      break;
    case UnitKind::Window:
      return nullptr;
  }
  if (spec.visible) style |= WS_VISIBLE;
  if (spec.disabled) style |= WS_DISABLED;
  HWND hwnd = CreateWindowExA(exStyle, windowClass, text.c_str(), style, spec.left, spec.top, spec.width, height,
                              window.hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(spec.id)),
                              GetModuleHandleA(nullptr), &unit);
  if (!hwnd) return nullptr;
  SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(unit)), FALSE);
  if (spec.kind == UnitKind::ComboBox && comboType != ComboType::SimpleList && spec.height > 6)
    SendMessageA(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), spec.height - 6);
  // No length limit (the system's default stops typing and pasting at 30000 characters).
  if (spec.kind == UnitKind::EditBox) SendMessageA(hwnd, EM_SETLIMITTEXT, 0, 0);
  if (spec.kind == UnitKind::EditBox && unit.inputMode == EditInputMode::Password)
    SendMessageA(hwnd, EM_SETPASSWORDCHAR, static_cast<unsigned char>(unit.passwordChar), 0);
  if (spec.onLeftButtonDown && spec.kind != UnitKind::Label && spec.kind != UnitKind::TransLabel)
    SetWindowSubclass(hwnd, controlSubclassProc, 1, reinterpret_cast<DWORD_PTR>(&unit));
  return hwnd;
}

// A combo box cannot change its type in place: a new one takes its entries and place.
void recreateCombo(WindowState& window, UnitState& unit, ComboType type) {
  if (type == unit.comboType) return;
  std::vector<Text> entries;
  const int count = static_cast<int>(SendMessageA(unit.hwnd, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    int n = static_cast<int>(SendMessageA(unit.hwnd, CB_GETLBTEXTLEN, i, 0));
    Text entry(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    n = static_cast<int>(SendMessageA(unit.hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&entry[0])));
    entry.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    entries.push_back(entry);
  }
  const int selected = static_cast<int>(SendMessageA(unit.hwnd, CB_GETCURSEL, 0, 0));
  const Text editText = windowText(unit.hwnd);
  RECT place;
  GetWindowRect(unit.hwnd, &place);
  MapWindowPoints(nullptr, window.hwnd, reinterpret_cast<POINT*>(&place), 2);
  const bool hadFocus = GetFocus() && (GetFocus() == unit.hwnd || IsChild(unit.hwnd, GetFocus()));
  const DWORD oldStyle = static_cast<DWORD>(GetWindowLongPtrA(unit.hwnd, GWL_STYLE));

  HWND fresh = createNativeUnit(window, unit, type);
  if (!fresh) return;
  OwnedWindow old(unit.hwnd);
  SetWindowPos(fresh, old.get(), place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(fresh, (oldStyle & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  EnableWindow(fresh, !(oldStyle & WS_DISABLED));
  unit.hwnd = fresh;
  unit.comboType = type;
  for (const Text& entry : entries) SendMessageA(fresh, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  if (selected >= 0) SendMessageA(fresh, CB_SETCURSEL, selected, 0);
  else if (type != ComboType::DropDownList) SetWindowTextA(fresh, editText.c_str());
  if (window.focusChild == old.get()) window.focusChild = fresh;
  if (hadFocus) SetFocus(fresh);
}

// Tab moves between the inputs from top to bottom, then left to right.
void moveFocus(WindowState& window, bool backwards) {
  std::vector<HWND> order;
  for (auto& unit : window.units)
    if ((GetWindowLongPtrA(unit->hwnd, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(unit->hwnd) &&
        IsWindowEnabled(unit->hwnd))
      order.push_back(unit->hwnd);
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [&](HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  UnitState* current = unitContaining(window, GetFocus());
  auto at = current ? std::find(order.begin(), order.end(), current->hwnd) : order.end();
  std::size_t next;
  if (at == order.end()) next = backwards ? order.size() - 1 : 0;
  else {
    std::size_t i = static_cast<std::size_t>(at - order.begin());
    next = backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
  }
  SetFocus(order[next]);
  if (UnitState* unit = findUnit(window, order[next]); unit && unit->spec->kind == UnitKind::EditBox)
    SendMessageA(order[next], EM_SETSEL, 0, -1);
}

// ---- the window ------------------------------------------------------------

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState* window = windowStateOf(hwnd);
  switch (message) {
    case WM_NCCREATE: {
      auto* state = static_cast<WindowState*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      state->hwnd = hwnd;
      SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
      break;
    }
    case kRunOnWindowThread:
      if (window) {
        auto* job = reinterpret_cast<std::function<void(WindowState&)>*>(lParam);
        (*job)(*window);
        return 1;
      }
      return 0;
    case WM_ERASEBKGND:
      if (window) {
        RECT client;
        GetClientRect(hwnd, &client);
        if (!window->background || window->backgroundSize.cx != client.right ||
            window->backgroundSize.cy != client.bottom)
          rebuildBackground(*window);
        paintBackground(*window, reinterpret_cast<HDC>(wParam), client);
        return 1;
      }
      break;
    case WM_PRINTCLIENT:
      // A picture of the client area with its controls (PrintWindow, the busy
      // mask's snapshot): the background, then each visible control, bottom first.
      if (window) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(hwnd, &client);
        paintBackground(*window, dc, client);
        for (HWND child = GetWindow(GetWindow(hwnd, GW_CHILD), GW_HWNDLAST); child;
             child = GetWindow(child, GW_HWNDPREV)) {
          if (!IsWindowVisible(child)) continue;
          RECT place;
          GetWindowRect(child, &place);
          MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&place), 2);
          const int saved = SaveDC(dc);
          IntersectClipRect(dc, place.left, place.top, place.right, place.bottom);
          POINT origin;
          GetViewportOrgEx(dc, &origin);
          SetViewportOrgEx(dc, origin.x + place.left, origin.y + place.top, nullptr);
          SendMessageA(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND);
          RestoreDC(dc, saved);
        }
        return 0;
      }
      break;
    case WM_SIZE:
      if (window && wParam != SIZE_MINIMIZED) {
        rebuildBackground(*window);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case WM_ACTIVATE:
      if (window) {
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(hwnd, focus)) window->focusChild = focus;
        } else if (!HIWORD(wParam) && window->focusChild && IsWindow(window->focusChild) &&
                   IsChild(hwnd, window->focusChild)) {
          SetFocus(window->focusChild);
          return 0;
        }
      }
      break;
    case WM_SETFOCUS:
      if (window && window->focusChild && IsWindow(window->focusChild) && IsChild(hwnd, window->focusChild)) {
        SetFocus(window->focusChild);
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (window && LOWORD(lParam) == HTCLIENT) {
        HWND target = reinterpret_cast<HWND>(wParam);
        UnitState* unit = unitContaining(*window, target);
        MouseCursor wanted = unit ? unit->cursor : target == hwnd ? window->cursor : MouseCursor::Default;
        if (HCURSOR cursor = systemCursor(wanted)) {
          SetCursor(cursor);
          return TRUE;
        }
      }
      break;
    case WM_LBUTTONDOWN:
      if (window && window->form->dragByAnyPoint) {
        startWindowMove(hwnd);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (window && lParam) {
        UnitState* unit = findUnit(*window, reinterpret_cast<HWND>(lParam));
        const WORD code = HIWORD(wParam);
        if (unit && unit->spec->onClicked &&
            (unit->spec->kind == UnitKind::Button || unit->spec->kind == UnitKind::SuperBtn) &&
            (code == BN_CLICKED || (code == BN_DOUBLECLICKED && unit->spec->kind == UnitKind::SuperBtn))) {
          unit->spec->onClicked();
          return 0;
        }
      }
      break;
    case WM_DRAWITEM:
      if (window) {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (UnitState* unit = findUnit(*window, item->hwndItem); unit && unit->spec->kind == UnitKind::SuperBtn) {
          drawSuperButton(*unit, *item);
          return TRUE;
        }
      }
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
      if (window) {
        UnitState* unit = unitContaining(*window, reinterpret_cast<HWND>(lParam));
        if (unit && unit->backBrush && (unit->spec->kind == UnitKind::EditBox || unit->spec->kind == UnitKind::ComboBox)) {
          HDC dc = reinterpret_cast<HDC>(wParam);
          SetTextColor(dc, colourOr(unit->spec->textColour, COLOR_WINDOWTEXT));
          SetBkColor(dc, colourOr(unit->spec->backColour, COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(unit->backBrush.get());
        }
      }
      break;
    case WM_CLOSE:
      // Every way of closing (Esc, Alt+F4, WM_CLOSE from outside) asks the form first.
      if (window && window->form->onClosing && !window->form->onClosing()) return 0;
      break;
    case WM_DESTROY:
      if (window) {
        bool last;
        {
          std::lock_guard<std::mutex> lock(g_registryMutex);
          auto& windows = registry();
          auto found = windows.find(window->form->id);
          if (found != windows.end() && found->second == window) windows.erase(found);
          last = windows.empty();
        }
        if (last) PostQuitMessage(0);
      }
      break;
    case WM_NCDESTROY:
      if (window) {
        SetWindowLongPtrA(hwnd, 0, 0);
        delete window;
      }
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.cbWndExtra = sizeof(void*);
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = kFrameworkWindowClass;
    wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(1));
    if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    RegisterClassExA(&wc);
    wc.hIcon = nullptr;
    wc.lpfnWndProc = labelProc;
    wc.lpszClassName = kLabelClass;
    RegisterClassExA(&wc);
    wc.lpszClassName = kTransLabelClass;
    RegisterClassExA(&wc);
  });
}

// ---- access from any thread --------------------------------------------------

enum class Access { General, Read, Write };

[[noreturn]] void raiseWindowError(const char* message, const Text& windowName = "", const Text& unitName = "") {
  raiseRuntimeError(kErrorGeneral, message, windowName, unitName);
}

// Runs job on the window's thread with the window's state; raises the runtime
// error of the access kind when the window is not loaded or lacks the unit.
void onWindowThread(UnitId windowId, UnitId unitId, Access access, const std::function<void(WindowState&)>& job) {
  HWND hwnd = nullptr;
  bool unknownUnit = false;
  Text windowName;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto found = registry().find(windowId);
    if (found != registry().end()) {
      const WindowState& window = *found->second;
      unknownUnit = unitId != kWindowUnit;
      for (const UnitSpec& unit : window.form->units) unknownUnit = unknownUnit && unit.id != unitId;
      windowName = window.form->name;
      hwnd = window.hwnd;
    }
  }
  // Reported outside the lock: the error handler may touch windows.
  if (unknownUnit) raiseWindowError(kErrorNoSuchUnit, windowName);
  const char* notLoaded = access == Access::Read    ? kErrorReadNotLoaded
                          : access == Access::Write ? kErrorWriteNotLoaded
                                                    : kErrorWindowNotLoaded;
  if (!hwnd) raiseWindowError(notLoaded);
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    WindowState* window = windowStateOf(hwnd);
    if (!window) raiseWindowError(notLoaded);
    job(*window);
    return;
  }
  std::function<void(WindowState&)> copy = job;
  DWORD_PTR ran = 0;
  if (!SendMessageTimeoutA(hwnd, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, INFINITE,
                           &ran) ||
      !ran)
    raiseWindowError(notLoaded);
}

HWND nativeHandle(WindowState& window, UnitId unit) {
  if (unit == kWindowUnit) return window.hwnd;
  UnitState* u = findUnit(window, unit);
  return u ? u->hwnd : nullptr;
}

RECT placeOf(WindowState& window, HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  if (hwnd != window.hwnd) MapWindowPoints(nullptr, window.hwnd, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Number and text forms of one property value.
struct Value {
  int number = 0;
  Text text;
  bool isText = false;
};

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
      v.number = (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) ? 1 : 0;
      return v;
    case prop::kDisable:
      v.number = IsWindowEnabled(hwnd) ? 0 : 1;
      return v;
    case prop::kMousePointer:
      v.number = static_cast<int>(isWindow ? window.cursor : unit->cursor);
      return v;
  }
  const UnitKind kind = isWindow ? UnitKind::Window : unit->spec->kind;
  switch (kind) {
    case UnitKind::Window:
      if (number == prop::kWindowTitle) {
        v.isText = true;
        v.text = windowText(hwnd);
      } else if (number == prop::kWindowPosition) {
        v.number = IsIconic(hwnd) ? prop::kPositionMinimised : IsZoomed(hwnd) ? prop::kPositionMaximised : prop::kPositionNormal;
      } else if (number == prop::kWindowTopmost) {
        v.number = (GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0;
      }
      break;
    case UnitKind::Label:
    case UnitKind::TransLabel:
    case UnitKind::Button:
    case UnitKind::EditBox:
      if (number == 8) {
        v.isText = true;
        v.text = windowText(hwnd);
      } else if (kind == UnitKind::EditBox && number == prop::kEditInputMode) {
        v.number = static_cast<int>(unit->inputMode);
      } else if (kind == UnitKind::EditBox && number == prop::kEditPasswordChar) {
        v.isText = true;
        v.text = characterText(static_cast<unsigned char>(unit->passwordChar));
      }
      break;
    case UnitKind::ComboBox:
      if (number == prop::kComboType) {
        v.number = static_cast<int>(unit->comboType);
      } else if (number == prop::kComboContent) {
        v.isText = true;
        if (unit->comboType == ComboType::DropDownList) {
          const int selected = static_cast<int>(SendMessageA(hwnd, CB_GETCURSEL, 0, 0));
          if (selected >= 0) {
            int n = static_cast<int>(SendMessageA(hwnd, CB_GETLBTEXTLEN, selected, 0));
            if (n > 0) {
              v.text.assign(static_cast<std::size_t>(n) + 1, '\0');
              n = static_cast<int>(SendMessageA(hwnd, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(&v.text[0])));
              v.text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            }
          }
        } else {
          v.text = windowText(hwnd);
        }
      }
      break;
    case UnitKind::SuperBtn:
      if (number == prop::kSuperBtnCaption) {
        v.isText = true;
        v.text = windowText(hwnd);
      }
      break;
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
      if (number == prop::kHeight) SendMessageA(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, n - 6));
      values[3] += kComboListHeight;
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
  switch (kind) {
    case UnitKind::Window:
      if (number == prop::kWindowTitle) {
        SetWindowTextA(hwnd, text.c_str());
      } else if (number == prop::kWindowPicture) {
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
    case UnitKind::Label:
    case UnitKind::TransLabel:
    case UnitKind::Button:
      if (number == 8) SetWindowTextA(hwnd, text.c_str());
      break;
    case UnitKind::EditBox:
      if (number == prop::kEditContent) {
        SetWindowTextA(hwnd, text.c_str());
      } else if (number == prop::kEditInputMode) {
        unit->inputMode = static_cast<EditInputMode>(n);
        SendMessageA(hwnd, EM_SETREADONLY, unit->inputMode == EditInputMode::ReadOnly, 0);
        SendMessageA(hwnd, EM_SETPASSWORDCHAR,
                     unit->inputMode == EditInputMode::Password ? static_cast<unsigned char>(unit->passwordChar) : 0, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
      } else if (number == prop::kEditPasswordChar) {
        unit->passwordChar = v.isText ? (text.empty() ? '*' : text[0]) : static_cast<char>(n);
        if (unit->inputMode == EditInputMode::Password) {
          SendMessageA(hwnd, EM_SETPASSWORDCHAR, static_cast<unsigned char>(unit->passwordChar), 0);
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      break;
    case UnitKind::ComboBox:
      if (number == prop::kComboType) {
        if (n >= 0 && n <= 2) recreateCombo(window, *unit, static_cast<ComboType>(n));
      } else if (number == prop::kComboContent) {
        if (unit->comboType == ComboType::DropDownList)
          SendMessageA(hwnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
        else
          SetWindowTextA(hwnd, text.c_str());
      }
      break;
    case UnitKind::SuperBtn:
      if (number == prop::kSuperBtnCaption) {
        SetWindowTextA(hwnd, text.c_str());
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
  }
}

void writeAny(UnitId window, UnitId unit, int number, const Value& value, const Bytes* bytes) {
  onWindowThread(window, unit, Access::Write, [&](WindowState& w) { writeValue(w, unit, number, value, bytes); });
}

// ---- loading -----------------------------------------------------------------

bool buildWindow(WindowState& state) {
  const WindowForm& form = *state.form;
  DWORD style = WS_CLIPCHILDREN;
  DWORD exStyle = 0;
  switch (form.border) {
    case WindowBorder::None: style |= WS_POPUP; break;
    case WindowBorder::Resizable: style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME; break;
    case WindowBorder::FixedFrame: style |= WS_OVERLAPPED | WS_CAPTION; break;
  }
  if (form.controlBox && form.border != WindowBorder::None) style |= WS_SYSMENU;
  if (form.minimizeBox) style |= WS_MINIMIZEBOX;
  if (form.maximizeBox) style |= WS_MAXIMIZEBOX;
  exStyle |= form.showInTaskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  if (form.topmost) exStyle |= WS_EX_TOPMOST;
  int left = form.left, top = form.top;
  if (form.centreOnLoad) {
    left = (GetSystemMetrics(SM_CXSCREEN) - form.width) / 2;
    top = (GetSystemMetrics(SM_CYSCREEN) - form.height) / 2;
  }
  state.backBrush = Brush(CreateSolidBrush(colourOr(form.backColour, COLOR_BTNFACE)));
  state.cursor = form.cursor;
  HWND hwnd = CreateWindowExA(exStyle, kFrameworkWindowClass, form.title.c_str(), style, left, top, form.width,
                              form.height, nullptr, nullptr, GetModuleHandleA(nullptr), &state);
  if (!hwnd) return false;

  for (const UnitSpec& spec : form.units) {
    if (spec.kind == UnitKind::Window) continue;
    auto unit = std::make_unique<UnitState>();
    unit->spec = &spec;
    unit->owner = &state;
    unit->font = createFont(spec.font);
    unit->tag = spec.tag;
    unit->cursor = spec.cursor;
    unit->comboType = spec.comboType;
    unit->inputMode = spec.inputMode;
    unit->passwordChar = spec.passwordChar;
    const int backSystemColour =
        spec.kind == UnitKind::EditBox || spec.kind == UnitKind::ComboBox ? COLOR_WINDOW : COLOR_BTNFACE;
    unit->backBrush = Brush(CreateSolidBrush(colourOr(spec.backColour, backSystemColour)));
    unit->hwnd = createNativeUnit(state, *unit, spec.comboType);
    if (!unit->hwnd) return false;
    state.units.push_back(std::move(unit));
  }
  if (!form.picture.empty()) state.picture = decodePicture(form.picture, &state.pictureSize);
  rebuildBackground(state);
  return true;
}

}  // namespace

void loadWindow(const WindowForm& form) {
  registerClasses();
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (registry().count(form.id)) return;
  }
  auto* state = new WindowState;
  state->form = &form;
  state->tag = Text();
  if (!buildWindow(*state)) {
    if (state->hwnd) DestroyWindow(state->hwnd);  // deletes the state
    else delete state;
    raiseWindowError(kErrorLoadFailed, form.name);
  }
  HWND hwnd = state->hwnd;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    registry()[form.id] = state;
  }
  if (form.onCreated) form.onCreated();
  if (!IsWindow(hwnd)) return;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
}

bool isWindowLoaded(UnitId window) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return registry().count(window) != 0;
}

int runMessageLoop() {
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (registry().empty()) return 0;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_TAB)) {
      HWND root = GetAncestor(msg.hwnd, GA_ROOT);
      WindowState* window = nullptr;
      {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        for (auto& entry : registry())
          if (entry.second->hwnd == root) window = entry.second;
      }
      if (window) {
        UnitState* unit = unitContaining(*window, msg.hwnd);
        const bool comboOpen = unit && unit->spec->kind == UnitKind::ComboBox &&
                               SendMessageA(unit->hwnd, CB_GETDROPPEDSTATE, 0, 0);
        if (msg.wParam == VK_ESCAPE && window->form->escCloses && !comboOpen) {
          PostMessageA(root, WM_CLOSE, 0, 0);
          continue;
        }
        if (msg.wParam == VK_TAB && !comboOpen) {
          moveFocus(*window, GetKeyState(VK_SHIFT) < 0);
          continue;
        }
      }
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

int readNumberProperty(UnitId window, UnitId unit, int number) {
  Value v;
  onWindowThread(window, unit, Access::Read, [&](WindowState& w) { v = readValue(w, unit, number); });
  return v.isText ? toInteger(v.text) : v.number;
}

Text readTextProperty(UnitId window, UnitId unit, int number) {
  Value v;
  onWindowThread(window, unit, Access::Read, [&](WindowState& w) { v = readValue(w, unit, number); });
  return v.isText ? v.text : toText(v.number);
}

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

HWND unitHandle(UnitId window, UnitId unit) {
  HWND hwnd = nullptr;
  onWindowThread(window, unit, Access::General, [&](WindowState& w) { hwnd = nativeHandle(w, unit); });
  return hwnd;
}

void setFocus(UnitId window, UnitId unit) {
  onWindowThread(window, unit, Access::General, [&](WindowState& w) {
    HWND target = nativeHandle(w, unit);
    if (target != w.hwnd) w.focusChild = target;
    SetFocus(target);
  });
}

int comboAddItem(UnitId window, UnitId combo, const Text& text) {
  int index = -1;
  onWindowThread(window, combo, Access::General, [&](WindowState& w) {
    UnitState* unit = findUnit(w, combo);
    if (!unit || unit->spec->kind != UnitKind::ComboBox) return;
    LRESULT r = SendMessageA(unit->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    index = r >= 0 ? static_cast<int>(r) : -1;
  });
  return index;
}

int comboSelectText(UnitId window, UnitId combo, const Text& text) {
  int index = -1;
  onWindowThread(window, combo, Access::General, [&](WindowState& w) {
    UnitState* unit = findUnit(w, combo);
    if (!unit || unit->spec->kind != UnitKind::ComboBox) return;
    LRESULT r = SendMessageA(unit->hwnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    index = r >= 0 ? static_cast<int>(r) : -1;
  });
  return index;
}

int comboSelectIndex(UnitId window, UnitId combo, int index) {
  int selected = -1;
  onWindowThread(window, combo, Access::General, [&](WindowState& w) {
    UnitState* unit = findUnit(w, combo);
    if (!unit || unit->spec->kind != UnitKind::ComboBox) return;
    LRESULT r = SendMessageA(unit->hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    selected = r >= 0 ? static_cast<int>(r) : -1;
  });
  return selected;
}

}  // namespace rt
