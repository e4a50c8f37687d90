#include "runtime/window_state.h"

#include "runtime/runtime_error.h"
#include "runtime/text_encoding.h"

namespace rt {

WindowState* windowStateOf(HWND hwnd) { return reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, 0)); }
UnitState* unitStateOf(HWND hwnd) { return reinterpret_cast<UnitState*>(GetWindowLongPtrW(hwnd, 0)); }

COLORREF colourOr(Colour c, int systemColour) {
  return c == kDefaultColour ? GetSysColor(systemColour) : static_cast<COLORREF>(c);
}

HFONT fontOf(const UnitState& unit) {
  return unit.font ? unit.font.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

Font createFont(const FontSpec& spec, int dpi) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(spec.height > 0 ? spec.height : kDefaultFontHeight, dpi, 96);
  lf.lfWeight = spec.weight;
  lf.lfUnderline = spec.underline ? TRUE : FALSE;
  lf.lfCharSet = static_cast<BYTE>(spec.charset);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const std::wstring face = wideText(spec.face.empty() ? Text(kWindowFace) : spec.face);
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  return Font(CreateFontIndirectW(&lf));
}

HCURSOR systemCursor(MouseCursor c) {
  LPCWSTR id = nullptr;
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
  return LoadCursorW(nullptr, id);
}

std::wstring windowWideText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(hwnd, &text[0], n + 1);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

Text windowText(HWND hwnd) { return textOfWide(windowWideText(hwnd)); }

void setWindowText(HWND hwnd, const Text& text) { SetWindowTextW(hwnd, wideText(text).c_str()); }

Text comboEntryText(HWND combo, int index) {
  int n = static_cast<int>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0));
  if (n <= 0) return Text();
  std::wstring entry(static_cast<std::size_t>(n) + 1, L'\0');
  n = static_cast<int>(SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&entry[0])));
  entry.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return textOfWide(entry);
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

UnitState* unitContaining(WindowState& window, HWND hwnd) {
  for (HWND h = hwnd; h && h != window.hwnd; h = GetParent(h))
    if (UnitState* unit = findUnit(window, h)) return unit;
  return nullptr;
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

void startWindowMove(HWND window) {
  ReleaseCapture();
  SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void raiseWindowError(const char* message, const Text& windowName, const Text& unitName) {
  raiseRuntimeError(kErrorGeneral, message, windowName, unitName);
}

}  // namespace rt
