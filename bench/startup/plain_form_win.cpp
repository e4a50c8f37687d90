// The fair floor for msgboard's start-up: a plain Win32 window of the same size
// with the same 16 standard controls at the same places, the same fonts and the
// texts the benchmark's Guest.ini gives msgboard. No background picture, no
// effects, no settings file: what any program showing this form pays.
#include <windows.h>

namespace {

struct Control {
  const wchar_t* windowClass;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;
  const wchar_t* text;
  int font;  // index into the fonts below, -1 for none
};

struct FontKind {
  const wchar_t* face;
  int height;
  int weight;
  bool underline;
};

// The face msgboard names for every text (runtime/form.h), through the UTF-16 calls as msgboard's.
const FontKind kFonts[] = {
    {L"Microsoft YaHei", 14, 400, false},  // 0: captions, announcement, title, type list
    {L"Microsoft YaHei", 14, 400, true},   // 1: the group link
    {L"Microsoft YaHei", 12, 400, false},  // 2: inputs and the send button
    {L"Microsoft YaHei", 19, 700, false},  // 3: the help glyph
    {L"Microsoft YaHei", 24, 700, false},  // 4: the minimise and close glyphs
};

constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kGlyph = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

const Control kControls[] = {
    {L"STATIC", kLabel, 0, 24, 256, 72, 64, L"加入本店Q群", 1},
    {L"STATIC", kLabel, 0, 24, 225, 72, 24, L"留言内容：", 0},
    {L"STATIC", WS_CHILD | WS_VISIBLE | SS_GRAYRECT, 0, 24, 107, 370, 1, L"", -1},
    {L"STATIC", kLabel, 0, 24, 46, 384, 48, L"    欢迎光临星光网吧！遇到任何问题，请在这里留言，网管会尽快处理。", 0},
    {L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 104, 337, 288, 40, L"发送留言(&S)", 2},
    {L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, WS_EX_STATICEDGE,
     104, 227, 288, 97, L"", 2},
    {L"COMBOBOX", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 104, 193, 288, 224, L"", 0},
    {L"STATIC", kLabel, 0, 24, 193, 72, 24, L"问题类型：", 0},
    {L"STATIC", kLabel, 0, 24, 161, 72, 24, L"联系方式：", 0},
    {L"EDIT", kEdit, WS_EX_STATICEDGE, 104, 161, 288, 24, L"", 2},
    {L"EDIT", kEdit, WS_EX_STATICEDGE, 104, 129, 288, 24, L"", 2},
    {L"STATIC", kLabel, 0, 24, 129, 72, 24, L"您的大名：", 0},
    {L"STATIC", kLabel, 0, 13, 8, 195, 24, L"星光网吧 客人留言板", 0},
    {L"STATIC", kGlyph, 0, 334, 3, 24, 32, L"?", 3},
    {L"STATIC", kGlyph, 0, 362, 2, 24, 32, L"-", 4},
    {L"STATIC", kGlyph, 0, 391, -1, 24, 32, L"x", 4},
};

const wchar_t* const kTypes[] = {L"网络故障", L"电脑故障", L"服务建议"};

LRESULT CALLBACK windowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSW c{};
  c.lpfnWndProc = windowProc;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = L"PlainForm";
  RegisterClassW(&c);
  HFONT fonts[sizeof kFonts / sizeof kFonts[0]];
  for (int i = 0; i < static_cast<int>(sizeof kFonts / sizeof kFonts[0]); ++i) {
    LOGFONTW lf{};
    lf.lfHeight = -kFonts[i].height;
    lf.lfWeight = kFonts[i].weight;
    lf.lfUnderline = kFonts[i].underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, kFonts[i].face, LF_FACESIZE);
    fonts[i] = CreateFontIndirectW(&lf);
  }
  const int width = 414, height = 400;
  HWND w = CreateWindowExW(WS_EX_APPWINDOW, L"PlainForm", L"星光网吧 客人留言板", WS_POPUP | WS_CLIPCHILDREN,
                           (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                           width, height, nullptr, nullptr, instance, nullptr);
  HWND name = nullptr;
  for (const Control& control : kControls) {
    HWND child = CreateWindowExW(control.exStyle, control.windowClass, control.text, control.style, control.left,
                                 control.top, control.width, control.height, w, nullptr, instance, nullptr);
    if (control.font >= 0) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts[control.font]), FALSE);
    if (control.top == 129 && control.left == 104) name = child;
    if (lstrcmpW(control.windowClass, L"COMBOBOX") == 0) {
      SendMessageW(child, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 24 - 6);  // closed, 24 pixels high, as msgboard's
      for (const wchar_t* type : kTypes) SendMessageW(child, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type));
      SendMessageW(child, CB_SETCURSEL, 0, 0);
    }
  }
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  SetFocus(name);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(w, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  for (HFONT font : fonts) DeleteObject(font);
  return 0;
}
