// The fair floor for msgboard's start-up: a plain Win32 window of the same size
// with the same 16 standard controls at the same places, the same fonts and the
// texts the benchmark's Guest.ini gives msgboard. No background picture, no
// effects, no settings file: what any program showing this form pays.
#include <windows.h>

namespace {

struct Control {
  const char* windowClass;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;
  const char* text;
  int font;  // index into the fonts below, -1 for none
};

struct FontKind {
  const char* face;
  int height;
  int weight;
  bool underline;
};

const FontKind kFonts[] = {
    {"微软雅黑", 14, 400, false},  // 0: captions, announcement, title, type list
    {"微软雅黑", 14, 400, true},   // 1: the group link
    {"微软雅黑", 12, 400, false},  // 2: inputs and the send button
    {"", 19, 700, false},          // 3: the help glyph
    {"", 24, 700, false},          // 4: the minimise and close glyphs
};

constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kGlyph = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

const Control kControls[] = {
    {"STATIC", kLabel, 0, 24, 256, 72, 64, "加入本店Q群", 1},
    {"STATIC", kLabel, 0, 24, 225, 72, 24, "留言内容：", 0},
    {"STATIC", WS_CHILD | WS_VISIBLE | SS_GRAYRECT, 0, 24, 107, 370, 1, "", -1},
    {"STATIC", kLabel, 0, 24, 46, 384, 48, "    欢迎光临星光网吧！遇到任何问题，请在这里留言，网管会尽快处理。", 0},
    {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 104, 337, 288, 40, "发送留言(&S)", 2},
    {"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, WS_EX_STATICEDGE,
     104, 227, 288, 97, "", 2},
    {"COMBOBOX", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 104, 193, 288, 224, "", 0},
    {"STATIC", kLabel, 0, 24, 193, 72, 24, "问题类型：", 0},
    {"STATIC", kLabel, 0, 24, 161, 72, 24, "联系方式：", 0},
    {"EDIT", kEdit, WS_EX_STATICEDGE, 104, 161, 288, 24, "", 2},
    {"EDIT", kEdit, WS_EX_STATICEDGE, 104, 129, 288, 24, "", 2},
    {"STATIC", kLabel, 0, 24, 129, 72, 24, "您的大名：", 0},
    {"STATIC", kLabel, 0, 13, 8, 195, 24, "星光网吧 客人留言板", 0},
    {"STATIC", kGlyph, 0, 334, 3, 24, 32, "?", 3},
    {"STATIC", kGlyph, 0, 362, 2, 24, 32, "-", 4},
    {"STATIC", kGlyph, 0, 391, -1, 24, 32, "x", 4},
};

const char* const kTypes[] = {"网络故障", "电脑故障", "服务建议"};

LRESULT CALLBACK windowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA c{};
  c.lpfnWndProc = windowProc;
  c.hInstance = instance;
  c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = "PlainForm";
  RegisterClassA(&c);
  HFONT fonts[sizeof kFonts / sizeof kFonts[0]];
  for (int i = 0; i < static_cast<int>(sizeof kFonts / sizeof kFonts[0]); ++i) {
    LOGFONTA lf{};
    lf.lfHeight = -kFonts[i].height;
    lf.lfWeight = kFonts[i].weight;
    lf.lfUnderline = kFonts[i].underline;
    lf.lfCharSet = GB2312_CHARSET;
    lstrcpynA(lf.lfFaceName, kFonts[i].face, LF_FACESIZE);
    fonts[i] = CreateFontIndirectA(&lf);
  }
  const int width = 414, height = 400;
  HWND w = CreateWindowExA(WS_EX_APPWINDOW, "PlainForm", "星光网吧 客人留言板", WS_POPUP | WS_CLIPCHILDREN,
                           (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                           width, height, nullptr, nullptr, instance, nullptr);
  HWND name = nullptr;
  for (const Control& control : kControls) {
    HWND child = CreateWindowExA(control.exStyle, control.windowClass, control.text, control.style, control.left,
                                 control.top, control.width, control.height, w, nullptr, instance, nullptr);
    if (control.font >= 0) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts[control.font]), FALSE);
    if (control.top == 129 && control.left == 104) name = child;
    if (lstrcmpA(control.windowClass, "COMBOBOX") == 0) {
      SendMessageA(child, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 24 - 6);  // closed, 24 pixels high, as msgboard's
      for (const char* type : kTypes) SendMessageA(child, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type));
      SendMessageA(child, CB_SETCURSEL, 0, 0);
    }
  }
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  SetFocus(name);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(w, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  for (HFONT font : fonts) DeleteObject(font);
  return 0;
}
