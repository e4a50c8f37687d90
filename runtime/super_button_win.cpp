// SuperBtn: a flat owner-drawn push button in the system's button colours.
#include "runtime/window_state.h"

namespace rt {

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
  const std::wstring caption = windowWideText(item.hwndItem);
  SelectObjectScope font(dc, fontOf(unit));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace rt
