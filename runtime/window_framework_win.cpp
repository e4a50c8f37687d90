#include "runtime/window_framework.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/picture_decoder.h"
#include "runtime/runtime_error.h"
#include "runtime/text_encoding.h"
#include "runtime/window_state.h"

namespace rt {

std::mutex& windowRegistryLock() {
  static std::mutex lock;
  return lock;
}

bool& lastWindowClosed() {
  static bool closed = false;
  return closed;
}

namespace {
std::atomic<DWORD> g_windowThread{0};
}  // namespace

bool isWindowThread() { return g_windowThread.load() == GetCurrentThreadId(); }

std::map<UnitId, WindowState*>& loadedWindows() {
  static std::map<UnitId, WindowState*> windows;
  return windows;
}

namespace {

constexpr char kErrorLoadFailed[] = "载入启动窗口失败";

// Tab moves between the inputs of each tab group from top to bottom, then
// left to right.
void moveFocus(WindowState& window, bool backwards) {
  std::vector<HWND> order;
  for (auto& unit : window.units)
    if ((GetWindowLongPtrW(unit->hwnd, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(unit->hwnd) &&
        IsWindowEnabled(unit->hwnd))
      order.push_back(unit->hwnd);
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [&](HWND a, HWND b) {
    const int ga = findUnit(window, a)->spec->tabGroup, gb = findUnit(window, b)->spec->tabGroup;
    if (ga != gb) return ga < gb;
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
    SendMessageW(order[next], EM_SETSEL, 0, -1);
}

bool isButton(const UnitState* unit) {
  return unit && (unit->spec->kind == UnitKind::Button || unit->spec->kind == UnitKind::SuperBtn);
}

bool canClick(const UnitState* unit) { return isButton(unit) && IsWindowVisible(unit->hwnd) && IsWindowEnabled(unit->hwnd); }

// What a mouse click on the button does: its clicked event, through the
// window's WM_COMMAND.
void clickButton(WindowState& window, UnitState& unit) {
  SendMessageW(window.hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(unit.hwnd), BN_CLICKED),
               reinterpret_cast<LPARAM>(unit.hwnd));
}

// The character after the single "&" of a caption ("发送留言(&S)": 'S'), in
// capitals; 0 when it has none.
int mnemonicOf(const Text& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    const char c = caption[i + 1];
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c);
  }
  return 0;
}

// The keys that press a button, as in a dialog box: Enter on the focused
// button (Space the button handles itself), and Alt with the letter of a
// button's "&" mnemonic wherever the focus is. True when one was pressed.
bool pressButtonByKey(WindowState& window, const MSG& msg) {
  const bool repeated = (msg.lParam & (1L << 30)) != 0;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    UnitState* unit = unitContaining(window, msg.hwnd);
    if (!isButton(unit)) return false;
    if (canClick(unit) && !repeated) clickButton(window, *unit);
    return true;
  }
  const bool alt = (msg.lParam & (1L << 29)) != 0;
  const bool letterOrDigit = (msg.wParam >= 'A' && msg.wParam <= 'Z') || (msg.wParam >= '0' && msg.wParam <= '9');
  if (msg.message != WM_SYSKEYDOWN || !alt || !letterOrDigit || GetKeyState(VK_CONTROL) < 0) return false;
  for (auto& unit : window.units) {
    if (!canClick(unit.get()) || mnemonicOf(windowText(unit->hwnd)) != static_cast<int>(msg.wParam)) continue;
    if (!repeated) clickButton(window, *unit);
    return true;
  }
  return false;
}

// The loaded window that holds the native window, or is it.
WindowState* loadedWindowOf(HWND hwnd) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  std::lock_guard<std::mutex> lock(windowRegistryLock());
  for (auto& entry : loadedWindows())
    if (entry.second->hwnd == root) return entry.second;
  return nullptr;
}

// ---- the window ------------------------------------------------------------

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState* window = windowStateOf(hwnd);
  switch (message) {
    case WM_NCCREATE: {
      auto* state = static_cast<WindowState*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      state->hwnd = hwnd;
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
      break;
    }
    case kRunOnWindowThread:
      return runWaitingCall(window, wParam, lParam);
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
      // A themed control that draws its parent's background under itself
      // (a group box, a check box) asks for the part under it while it is
      // printed: that nested request gets the background alone.
      if (window) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(hwnd, &client);
        paintBackground(*window, dc, client);
        if (window->printing) return 0;
        window->printing = true;
        RECT wanted;
        if (GetClipBox(dc, &wanted) == NULLREGION) wanted = client;
        for (HWND child = GetWindow(GetWindow(hwnd, GW_CHILD), GW_HWNDLAST); child;
             child = GetWindow(child, GW_HWNDPREV)) {
          if (!IsWindowVisible(child)) continue;
          RECT place, common;
          GetWindowRect(child, &place);
          MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&place), 2);
          if (!IntersectRect(&common, &place, &wanted)) continue;
          const int saved = SaveDC(dc);
          IntersectClipRect(dc, place.left, place.top, place.right, place.bottom);
          POINT origin;
          GetViewportOrgEx(dc, &origin);
          SetViewportOrgEx(dc, origin.x + place.left, origin.y + place.top, nullptr);
          SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND);
          RestoreDC(dc, saved);
        }
        window->printing = false;
        return 0;
      }
      break;
    case WM_SIZE:
      // The next paint builds the background at the new size.
      if (window && wParam != SIZE_MINIMIZED) {
        window->background.reset();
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
    case WM_WINDOWPOSCHANGED:
      if (window && window->focusWhenShown && (reinterpret_cast<WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)) {
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        window->focusWhenShown = false;
        HWND target = window->focusChild && IsWindow(window->focusChild) && IsChild(hwnd, window->focusChild)
                          ? window->focusChild
                          : hwnd;
        SetFocus(target);
        return result;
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
        if (unit) {
          const UnitSpec& spec = *unit->spec;
          EventHandler handler = nullptr;
          switch (spec.kind) {
            case UnitKind::EditBox:
              handler = code == EN_CHANGE ? spec.onChanged : code == EN_SETFOCUS ? spec.onFocused
                        : code == EN_KILLFOCUS ? spec.onFocusLost : nullptr;
              break;
            case UnitKind::ComboBox:
              handler = code == CBN_SELCHANGE || code == CBN_EDITCHANGE ? spec.onChanged
                        : code == CBN_SETFOCUS ? spec.onFocused : code == CBN_KILLFOCUS ? spec.onFocusLost : nullptr;
              break;
            case UnitKind::CheckBox:
            case UnitKind::Button:
              handler = code == BN_CLICKED && spec.kind == UnitKind::CheckBox ? spec.onChanged
                        : code == BN_SETFOCUS ? spec.onFocused : code == BN_KILLFOCUS ? spec.onFocusLost : nullptr;
              break;
            default:
              break;
          }
          if (handler) {
            handler();
            return 0;
          }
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
          std::lock_guard<std::mutex> lock(windowRegistryLock());
          auto& windows = loadedWindows();
          auto found = windows.find(window->form->id);
          if (found != windows.end() && found->second == window) windows.erase(found);
          last = windows.empty();
          if (last) lastWindowClosed() = true;
        }
        if (last) PostQuitMessage(0);
      }
      break;
    case WM_NCDESTROY:
      if (window) {
        SetWindowLongPtrW(hwnd, 0, 0);
        delete window;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Unicode classes: their windows hold and get their texts in UTF-16.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.cbWndExtra = sizeof(void*);
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = kFrameworkWindowClassWide;
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    RegisterClassExW(&wc);
    wc.hIcon = nullptr;
    wc.lpfnWndProc = labelProc;
    wc.lpszClassName = kLabelClass;
    RegisterClassExW(&wc);
    wc.lpszClassName = kTransLabelClass;
    RegisterClassExW(&wc);
  });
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
  int width = form.width, height = form.height;
  if (form.scaleToScreen) {
    if (HDC screen = GetDC(nullptr)) {
      state.dpi = GetDeviceCaps(screen, LOGPIXELSY);
      ReleaseDC(nullptr, screen);
    }
    if (state.dpi < 96) state.dpi = 96;
    RECT frame{0, 0, scaled(state, form.width), scaled(state, form.height)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    width = frame.right - frame.left;
    height = frame.bottom - frame.top;
  }
  int left = scaled(state, form.left), top = scaled(state, form.top);
  if (form.centreOnLoad) {
    left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // The title bar stays on the screen on a screen lower than the window.
    if (top < 0) top = 0;
  }
  state.backBrush = Brush(CreateSolidBrush(colourOr(form.backColour, COLOR_BTNFACE)));
  state.cursor = form.cursor;
  HWND hwnd = CreateWindowExW(exStyle, kFrameworkWindowClassWide, wideText(form.title).c_str(), style, left, top,
                              width, height, nullptr, nullptr, GetModuleHandleW(nullptr), &state);
  if (!hwnd) return false;

  for (const UnitSpec& spec : form.units) {
    if (spec.kind == UnitKind::Window) continue;
    auto unit = std::make_unique<UnitState>();
    unit->spec = &spec;
    unit->owner = &state;
    unit->font = createFont(spec.font, state.dpi);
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
  // A group box lies under the controls it frames.
  for (auto& unit : state.units)
    if (unit->spec->kind == UnitKind::GroupBox)
      SetWindowPos(unit->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The background is built by the first paint.
  if (!form.picture.empty()) state.picture = decodePicture(form.picture, &state.pictureSize);
  return true;
}

}  // namespace

void loadWindow(const WindowForm& form) {
  registerClasses();
  {
    std::lock_guard<std::mutex> lock(windowRegistryLock());
    if (loadedWindows().count(form.id)) return;
    lastWindowClosed() = false;
  }
  g_windowThread.store(GetCurrentThreadId());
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
    std::lock_guard<std::mutex> lock(windowRegistryLock());
    loadedWindows()[form.id] = state;
  }
  if (form.onCreated) form.onCreated();
  if (!IsWindow(hwnd)) return;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  if (form.onShown && IsWindow(hwnd)) form.onShown();
}

bool isWindowLoaded(UnitId window) {
  std::lock_guard<std::mutex> lock(windowRegistryLock());
  return loadedWindows().count(window) != 0;
}

int runMessageLoop() {
  {
    std::lock_guard<std::mutex> lock(windowRegistryLock());
    if (loadedWindows().empty()) return 0;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    WindowState* window = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN ? loadedWindowOf(msg.hwnd) : nullptr;
    if (window && pressButtonByKey(*window, msg)) continue;
    if (window && msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_TAB)) {
      UnitState* unit = unitContaining(*window, msg.hwnd);
      const bool comboOpen = unit && unit->spec->kind == UnitKind::ComboBox &&
                             SendMessageW(unit->hwnd, CB_GETDROPPEDSTATE, 0, 0);
      if (msg.wParam == VK_ESCAPE && window->form->escCloses && !comboOpen) {
        PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
        continue;
      }
      if (msg.wParam == VK_TAB && !comboOpen) {
        moveFocus(*window, GetKeyState(VK_SHIFT) < 0);
        continue;
      }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

void callOnWindowThread(UnitId window, const std::function<void()>& job) {
  onWindowThread(window, kWindowUnit, Access::General, [&](WindowState&) { job(); });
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
    // Focusing a hidden window would activate it before it shows (and start
    // the input method then): the focus follows as soon as it shows.
    w.focusWhenShown = !IsWindowVisible(w.hwnd);
    if (!w.focusWhenShown) SetFocus(target);
  });
}

}  // namespace rt
