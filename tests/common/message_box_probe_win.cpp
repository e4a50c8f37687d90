#include "tests/common/message_box_probe.h"

#include "tests/support/child_process.h"

#include <cstring>
#include <vector>

namespace common::test {
namespace {

struct Search {
  DWORD processId, threadId;
  HWND found;
};

std::string classOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

BOOL CALLBACK matchBox(HWND w, LPARAM p) {
  Search* s = reinterpret_cast<Search*>(p);
  DWORD process = 0;
  DWORD thread = GetWindowThreadProcessId(w, &process);
  if (process == s->processId && (s->threadId == 0 || thread == s->threadId) && IsWindowVisible(w) &&
      classOf(w) == "#32770") {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// WM_GETTEXT works across processes (the system copies the text); UTF-16,
// given as UTF-8.
std::string textOf(HWND w) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return std::string();
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                           5000, &copied))
    return std::string();
  return qptest::utf8Of(std::wstring(buffer.data(), copied));
}

BOOL CALLBACK readChild(HWND child, LPARAM p) {
  MessageBoxView* view = reinterpret_cast<MessageBoxView*>(p);
  const std::string cls = classOf(child);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (_stricmp(cls.c_str(), "Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ICON) {
      DWORD_PTR icon = 0;
      SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &icon);
      view->icon = reinterpret_cast<HICON>(icon);
    } else {
      std::string t = textOf(child);
      if (!t.empty()) view->text = t;
    }
  } else if (_stricmp(cls.c_str(), "Button") == 0 && IsWindowVisible(child)) {
    ++view->buttons;
  }
  return TRUE;
}

}  // namespace

HWND waitForMessageBox(DWORD processId, DWORD threadId, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  do {
    Search s{processId, threadId, nullptr};
    EnumWindows(matchBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    Sleep(20);
  } while (GetTickCount64() < end);
  return nullptr;
}

MessageBoxView readMessageBox(HWND box) {
  MessageBoxView view;
  view.title = textOf(box);
  EnumChildWindows(box, readChild, reinterpret_cast<LPARAM>(&view));
  return view;
}

bool pressButton(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  if (!button) return false;
  return PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

}  // namespace common::test
