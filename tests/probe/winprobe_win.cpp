// winprobe COMMAND [ARGS]: reads and drives windows of other processes for the
// end-to-end tests. Prints one JSON object per line (texts in UTF-8) and exits
// 0, or 1 when what was asked for is not there.
//
//   top [--class C] [--title T] [--pid P] [--visible 1]   top-level windows (the shown ones only)
//   children HWND                             child windows (id, class, text, rect in parent's client)
//   wait-window --class C [--title T] [--pid P] [--visible 1] [--timeout MS]
//   wait-gone HWND [--timeout MS]
//   answer HWND [--timeout MS]                waits until the window's thread answers a message: it is
//                                             back in its message loop (after a program's start, say)
//   dialog HWND                               title, static texts and buttons of a dialog
//   text HWND                                 window text
//   focus HWND                                the control that has the keyboard focus in the window's thread
//   client HWND                               the client area's rectangle on the screen
//   set-text HWND ID UTF8TEXT                 WM_SETTEXT (in UTF-16)
//   command HWND ID                           posts WM_COMMAND(ID) (e.g. 1 = OK of a message box)
//   click HWND ID [X Y]                       posts a left click at the control's centre (or X, Y)
//   combo-select HWND ID INDEX                selects an entry and notifies the parent
//   combo-items HWND ID                       a combo box's entries and the selected index
//   key HWND VK                               posts WM_KEYDOWN / WM_KEYUP
//   memory PID                                working set and peak working set in bytes
//   find PID HEX [HEX...]                     how often each byte string occurs in the process's memory
//   clipboard                                 the clipboard's Unicode text
//   code-page                                 this process's ANSI and OEM code pages
//   checked HWND ID                           a check box's state (BM_GETCHECK)
//   measure HWND ID FACE PIXELS               the height a label's text takes, word-wrapped at its width in
//                                             the font FACE of PIXELS character height, and its height
//   serve                                     the commands of standard input's lines, until it ends:
//                                             each line the arguments, each hex-encoded UTF-8 after
//                                             a "'", separated by spaces; after each command's output
//                                             a line "=end CODE" (a test that asks often saves a
//                                             Wine start per question)
//
// Texts are read and written through the UTF-16 calls (WM_GETTEXT and
// WM_SETTEXT as W messages, GetClassNameW), so that they come out whole
// whatever the system's code page.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], m, nullptr, nullptr);
  return out;
}

std::wstring wideOfUtf8(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  return w;
}

std::string json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::wstring windowText(HWND w) {
  // WM_GETTEXT works across processes, unlike GetWindowText for controls.
  // Bounded: a window whose thread is busy or hung (a program being ended by
  // an earlier test, say) must not hang the probe; it reads as "".
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &n)) return std::wstring();
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, static_cast<WPARAM>(s.size()), reinterpret_cast<LPARAM>(&s[0]),
                           SMTO_ABORTIFHUNG, 2000, &got))
    return std::wstring();
  s.resize(static_cast<size_t>(got) < s.size() ? static_cast<size_t>(got) : s.size() - 1);
  return s;
}

std::string className(HWND w) {
  wchar_t b[256] = {};
  GetClassNameW(w, b, sizeof b / sizeof b[0]);
  return utf8(b);
}

std::string bytesOfHex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    char pair[3] = {p[0], p[1], 0};
    bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
  }
  return bytes;
}

// Every committed, readable page of the process, searched for each needle.
int findInMemory(DWORD pid, int count, char** hexNeedles) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return 1;
  std::vector<std::string> needles;
  for (int i = 0; i < count; ++i) needles.push_back(bytesOfHex(hexNeedles[i]));
  std::vector<unsigned long> found(needles.size(), 0);
  std::vector<char> region;
  MEMORY_BASIC_INFORMATION info{};
  for (char* at = nullptr; VirtualQueryEx(process, at, &info, sizeof info) == sizeof info;
       at = static_cast<char*>(info.BaseAddress) + info.RegionSize) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (info.State != MEM_COMMIT || !(info.Protect & readable) || (info.Protect & PAGE_GUARD)) continue;
    region.resize(info.RegionSize);
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, info.BaseAddress, region.data(), region.size(), &got)) continue;
    const std::string view(region.data(), got);
    for (std::size_t n = 0; n < needles.size(); ++n)
      for (std::size_t pos = view.find(needles[n]); pos != std::string::npos; pos = view.find(needles[n], pos + 1))
        ++found[n];
  }
  CloseHandle(process);
  for (std::size_t n = 0; n < needles.size(); ++n)
    std::printf("{\"needle\": \"%s\", \"count\": %lu}\n", hexNeedles[n], found[n]);
  return 0;
}

HWND parseHwnd(const char* s) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(s, nullptr, 0))); }

std::string describe(HWND w, bool child) {
  RECT r{};
  GetWindowRect(w, &r);
  const RECT screen = r;
  if (child) {
    HWND parent = GetParent(w);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char head[160];
  std::snprintf(head, sizeof head, "{\"hwnd\": %lu, \"pid\": %lu, \"id\": %ld, ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)),
                pid, static_cast<long>(GetWindowLongPtrA(w, GWLP_ID)));
  char tail[280];
  std::snprintf(tail, sizeof tail,
                ", \"rect\": [%ld, %ld, %ld, %ld], \"screen\": [%ld, %ld, %ld, %ld], \"visible\": %s, \"enabled\": %s, "
                "\"style\": %lu, \"exstyle\": %lu}",
                r.left, r.top, r.right, r.bottom, screen.left, screen.top, screen.right, screen.bottom,
                IsWindowVisible(w) ? "true" : "false",
                IsWindowEnabled(w) ? "true" : "false", static_cast<unsigned long>(GetWindowLongA(w, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongA(w, GWL_EXSTYLE)));
  return head + std::string("\"class\": ") + json(className(w)) + ", \"text\": " + json(utf8(windowText(w))) + tail;
}

struct Filter {
  std::string cls, title;
  DWORD pid = 0;
  bool visibleOnly = false;
  std::vector<HWND> found;
};

BOOL CALLBACK collectTop(HWND w, LPARAM p) {
  Filter* f = reinterpret_cast<Filter*>(p);
  if (!f->cls.empty() && className(w) != f->cls) return TRUE;
  if (!f->title.empty() && utf8(windowText(w)) != f->title) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (f->pid && pid != f->pid) return TRUE;
  if (f->visibleOnly && !IsWindowVisible(w)) return TRUE;
  f->found.push_back(w);
  return TRUE;
}

BOOL CALLBACK collectChild(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

Filter parseFilter(int argc, char** argv, int from, DWORD* timeout) {
  Filter f;
  for (int i = from; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--class") f.cls = argv[i + 1];
    else if (k == "--title") f.title = argv[i + 1];
    else if (k == "--pid") f.pid = static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 0));
    else if (k == "--visible") f.visibleOnly = std::strcmp(argv[i + 1], "0") != 0;
    else if (k == "--timeout" && timeout) *timeout = static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 0));
  }
  return f;
}

HWND control(HWND parent, const char* id) { return GetDlgItem(parent, static_cast<int>(std::strtol(id, nullptr, 0))); }

int usage() {
  std::fprintf(stderr, "winprobe: unknown command or missing arguments\n");
  return 2;
}

int runCommand(int argc, char** argv);

int serve() {
  std::string line;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    std::vector<std::string> args{"winprobe"};
    for (std::size_t at = 0; at < line.size();) {
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      if (line[at] == '\'') args.push_back(bytesOfHex(line.substr(at + 1, end - at - 1).c_str()));
      at = end + 1;
    }
    line.clear();
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    const int code = runCommand(static_cast<int>(args.size()), pointers.data());
    std::fflush(stderr);
    std::printf("=end %d\n", code);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int, char**) {
  // The C runtime hands main its arguments in the ANSI code page; the texts
  // given here are UTF-8, so take them from the wide command line instead.
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return usage();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &a[0], n, nullptr, nullptr);
    a.resize(std::strlen(a.c_str()));
    args.push_back(a);
  }
  LocalFree(wide);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(&a[0]);
  pointers.push_back(nullptr);
  if (argc == 2 && args[1] == "serve") return serve();
  return runCommand(argc, pointers.data());
}

namespace {

int runCommand(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "top" || cmd == "wait-window") {
    DWORD timeout = cmd == "top" ? 0 : 10000;
    Filter f = parseFilter(argc, argv, 2, &timeout);
    DWORD start = GetTickCount();
    for (;;) {
      f.found.clear();
      EnumWindows(collectTop, reinterpret_cast<LPARAM>(&f));
      if (cmd == "top" || !f.found.empty() || GetTickCount() - start >= timeout) break;
      Sleep(50);
    }
    for (HWND w : f.found) std::printf("%s\n", describe(w, false).c_str());
    return f.found.empty() && cmd == "wait-window" ? 1 : 0;
  }
  if (cmd == "clipboard") {
    if (!OpenClipboard(nullptr)) return 1;
    std::wstring text;
    bool found = false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) {
        text = p;
        found = true;
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    if (!found) return 1;
    std::printf("{\"text\": %s}\n", json(utf8(text)).c_str());
    return 0;
  }
  if (cmd == "code-page") {
    std::printf("{\"ansi\": %u, \"oem\": %u}\n", GetACP(), GetOEMCP());
    return 0;
  }
  if (argc < 3) return usage();
  if (cmd == "memory") {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                 static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)));
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    bool ok = process && GetProcessMemoryInfo(process, &counters, sizeof counters);
    if (process) CloseHandle(process);
    if (!ok) return 1;
    std::printf("{\"working\": %lu, \"peak\": %lu}\n", static_cast<unsigned long>(counters.WorkingSetSize),
                static_cast<unsigned long>(counters.PeakWorkingSetSize));
    return 0;
  }
  if (cmd == "find") return findInMemory(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)), argc - 3, argv + 3);
  HWND w = parseHwnd(argv[2]);
  if (cmd == "wait-gone") {
    DWORD timeout = 10000;
    parseFilter(argc, argv, 3, &timeout);
    DWORD start = GetTickCount();
    while (IsWindow(w) && GetTickCount() - start < timeout) Sleep(50);
    return IsWindow(w) ? 1 : 0;
  }
  if (!IsWindow(w)) {
    std::fprintf(stderr, "winprobe: no window %s\n", argv[2]);
    return 1;
  }
  if (cmd == "answer") {
    DWORD timeout = 10000;
    parseFilter(argc, argv, 3, &timeout);
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_NORMAL, timeout, &result) ? 0 : 1;
  }
  if (cmd == "children") {
    std::vector<HWND> all;
    EnumChildWindows(w, collectChild, reinterpret_cast<LPARAM>(&all));
    for (HWND c : all) std::printf("%s\n", describe(c, true).c_str());
    return 0;
  }
  if (cmd == "focus") {
    // The control of the window's thread that has the keyboard focus.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) || !info.hwndFocus) return 1;
    std::printf("%s\n", describe(info.hwndFocus, true).c_str());
    return 0;
  }
  if (cmd == "client") {
    // The client area of a window on the screen.
    RECT r{};
    GetClientRect(w, &r);
    MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&r), 2);
    std::printf("{\"rect\": [%ld, %ld, %ld, %ld]}\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (cmd == "text") {
    std::printf("%s\n", describe(w, false).c_str());
    return 0;
  }
  if (cmd == "dialog") {
    std::vector<HWND> all;
    EnumChildWindows(w, collectChild, reinterpret_cast<LPARAM>(&all));
    std::string statics = "[", buttons = "[";
    for (HWND c : all) {
      std::string cls = className(c);
      std::string t = json(utf8(windowText(c)));
      if (cls == "Static" && !windowText(c).empty()) statics += (statics.size() > 1 ? ", " : "") + t;
      if (cls == "Button") buttons += (buttons.size() > 1 ? ", " : "") + t;
    }
    std::printf("{\"title\": %s, \"texts\": %s], \"buttons\": %s]}\n", json(utf8(windowText(w))).c_str(),
                statics.c_str(), buttons.c_str());
    return 0;
  }
  if (cmd == "set-text" && argc >= 5) {
    HWND c = control(w, argv[3]);
    if (!c) return 1;
    const std::wstring wide = wideOfUtf8(argv[4]);
    SendMessageW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    return 0;
  }
  if (cmd == "command" && argc >= 4) {
    return PostMessageA(w, WM_COMMAND, MAKEWPARAM(std::strtol(argv[3], nullptr, 0), BN_CLICKED), 0) ? 0 : 1;
  }
  if (cmd == "click" && argc >= 4) {
    HWND c = std::strtol(argv[3], nullptr, 0) ? control(w, argv[3]) : w;
    if (!c) return 1;
    RECT r{};
    GetClientRect(c, &r);
    int x = argc >= 6 ? std::atoi(argv[4]) : (r.right - r.left) / 2;
    int y = argc >= 6 ? std::atoi(argv[5]) : (r.bottom - r.top) / 2;
    PostMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(c, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    return 0;
  }
  if (cmd == "combo-select" && argc >= 5) {
    HWND c = control(w, argv[3]);
    if (!c) return 1;
    SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(std::atoi(argv[4])), 0);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
    return 0;
  }
  if (cmd == "combo-items" && argc >= 4) {
    HWND c = control(w, argv[3]);
    if (!c) return 1;
    DWORD_PTR count = 0, selected = 0;
    SendMessageTimeoutW(c, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
    SendMessageTimeoutW(c, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &selected);
    std::string items = "[";
    for (DWORD_PTR i = 0; i < count; ++i) {
      DWORD_PTR length = 0;
      SendMessageTimeoutW(c, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, 2000, &length);
      std::wstring entry(static_cast<size_t>(length) + 1, L'\0');
      DWORD_PTR got = 0;
      SendMessageTimeoutW(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&entry[0]), SMTO_ABORTIFHUNG, 2000, &got);
      entry.resize(static_cast<size_t>(got) < entry.size() ? static_cast<size_t>(got) : 0);
      items += (i ? ", " : "") + json(utf8(entry));
    }
    std::printf("{\"items\": %s], \"selected\": %ld}\n", items.c_str(), static_cast<long>(static_cast<LRESULT>(selected)));
    return 0;
  }
  if (cmd == "checked" && argc >= 4) {
    HWND c = control(w, argv[3]);
    if (!c) return 1;
    std::printf("{\"checked\": %ld}\n", static_cast<long>(SendMessageA(c, BM_GETCHECK, 0, 0)));
    return 0;
  }
  if (cmd == "measure" && argc >= 6) {
    // As a word-wrapped label draws its text: DrawText with DT_WORDBREAK at the label's width.
    HWND c = control(w, argv[3]);
    if (!c) return 1;
    RECT client{};
    GetClientRect(c, &client);
    const std::string face = argv[4];
    std::wstring wideFace(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, face.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, face.c_str(), -1, &wideFace[0], static_cast<int>(wideFace.size()));
    HFONT font = CreateFontW(-std::atoi(argv[5]), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, wideFace.c_str());
    const int length = GetWindowTextLengthW(c);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(c, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT box{0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), length, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    std::printf("{\"needed\": %ld, \"height\": %ld, \"width\": %ld}\n", box.bottom, client.bottom, client.right);
    return 0;
  }
  if (cmd == "key" && argc >= 4) {
    WPARAM vk = static_cast<WPARAM>(std::strtol(argv[3], nullptr, 0));
    PostMessageA(w, WM_KEYDOWN, vk, 1);
    PostMessageA(w, WM_KEYUP, vk, 1 | (3u << 30));
    return 0;
  }
  return usage();
}

}  // namespace
