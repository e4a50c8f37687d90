// Label, TransLabel and GroupBox: text drawn by the framework, on the unit's
// back colour or straight onto the window's background; a group box is an
// etched frame with its caption at the top left.
#include <algorithm>

#include "runtime/window_state.h"

namespace rt {
namespace {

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
  if (spec.kind == UnitKind::TransLabel || spec.kind == UnitKind::GroupBox) {
    RECT place = client;
    MapWindowPoints(hwnd, unit.owner->hwnd, reinterpret_cast<POINT*>(&place), 2);
    paintBackground(*unit.owner, dc.get(), place);
  } else {
    FillRect(dc.get(), &client, unit.backBrush.get());
  }
  // Drawn from the label's own text, in UTF-16.
  const std::wstring text = windowWideText(hwnd);
  if (spec.kind == UnitKind::GroupBox) {
    SelectObjectScope font(dc.get(), fontOf(unit));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    const int indent = metrics.tmAveCharWidth;
    SIZE extent{};
    if (!text.empty()) GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent);
    RECT caption{indent, 0, std::min<LONG>(client.right - indent, indent + extent.cx + 4), metrics.tmHeight};
    // The frame runs through the middle of the caption's line, broken by it.
    if (!text.empty()) ExcludeClipRect(dc.get(), caption.left, caption.top, caption.right, caption.bottom);
    RECT frame = client;
    frame.top = metrics.tmHeight / 2;
    DrawEdge(dc.get(), &frame, EDGE_ETCHED, BF_RECT);
    SelectClipRgn(dc.get(), nullptr);
    if (!text.empty()) {
      SetBkMode(dc.get(), TRANSPARENT);
      SetTextColor(dc.get(), colourOr(spec.textColour, COLOR_WINDOWTEXT));
      caption.left += 2;
      DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &caption, DT_NOPREFIX | DT_SINGLELINE | DT_LEFT);
    }
  } else if (!text.empty()) {
    SelectObjectScope font(dc.get(), fontOf(unit));
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), colourOr(spec.textColour, COLOR_WINDOWTEXT));
    UINT format = DT_NOPREFIX;
    format |= spec.align == HorizontalAlign::Centre ? DT_CENTER : spec.align == HorizontalAlign::Right ? DT_RIGHT : DT_LEFT;
    if (spec.centreVertically) format |= DT_SINGLELINE | DT_VCENTER;
    else if (spec.wordWrap) format |= DT_WORDBREAK;
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc.get(), GetSysColor(COLOR_GRAYTEXT));
    RECT box = client;
    DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &box, format);
  }
  BitBlt(target, 0, 0, w, h, dc.get(), 0, 0, SRCCOPY);
}

}  // namespace

LRESULT CALLBACK labelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  UnitState* unit = unitStateOf(hwnd);
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(
                                     static_cast<CREATESTRUCTW*>(reinterpret_cast<void*>(lParam))->lpCreateParams));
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
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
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
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace rt
