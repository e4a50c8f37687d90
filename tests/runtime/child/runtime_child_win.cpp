// A small program that the runtime tests start to watch a runtime error end a
// process, or to act on their windows from another process:
// runtime_child <scenario> <report file> [window handle in hex].
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/external_function.h"
#include "runtime/runtime_error.h"
#include "runtime/screen_snapshot.h"
#include "runtime/window_framework.h"

namespace {

std::string g_report;

void append(const std::string& line) {
  if (std::FILE* f = std::fopen(g_report.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputs("\n", f);
    std::fclose(f);
  }
}

int reportingHandler(int code, const rt::Text& note) {
  append("handler " + std::to_string(code) + " " + note);
  return 1;
}
int decliningHandler(int code, const rt::Text& note) {
  append("declined " + std::to_string(code));
  return 0;
}
int failingHandler(int code, const rt::Text& note) {
  append("failing " + std::to_string(code));
  rt::raiseRuntimeError(rt::kErrorIndexBelowOne, rt::runtimeErrorMessage(rt::kErrorIndexBelowOne));
}

HANDLE g_go = nullptr;

// Waits for its signal, then writes to the window, which is gone by then.
DWORD WINAPI lateWorker(LPVOID) {
  WaitForSingleObject(g_go, INFINITE);
  rt::writeProperty(rt::kMainWindowId, 0x16010001, rt::prop::kEditContent, "late");
  append("worker went on");
  return 0;
}

void firstExitRoutine() { append("exit first"); }
void secondExitRoutine() { append("exit second"); }

rt::WindowForm smallForm() {
  rt::WindowForm form;
  form.name = "小窗口";
  form.width = 200;
  form.height = 100;
  rt::UnitSpec edit;
  edit.kind = rt::UnitKind::EditBox;
  edit.id = 0x16010001;
  edit.name = "编辑框1";
  edit.width = 100;
  edit.height = 20;
  form.units.push_back(edit);
  return form;
}

// Width and height of a JPEG's first frame, "0 0" when there is none.
std::string jpegSize(const rt::Bytes& jpeg) {
  std::size_t i = 2;
  while (jpeg.size() >= 4 && i + 9 < jpeg.size() && jpeg[i] == 0xFF) {
    const int marker = jpeg[i + 1];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
      return std::to_string(jpeg[i + 7] << 8 | jpeg[i + 8]) + " " + std::to_string(jpeg[i + 5] << 8 | jpeg[i + 6]);
    i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return "0 0";
}

// A thread that sees the screen as a program without a DPI setting in its
// manifest sees it on Windows (unaware of scaling), takes both pictures and
// reports their sizes, the size the thread itself sees, and whether its
// setting is back afterwards.
DWORD WINAPI scaledScreenThread(void*) {
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  using GetContext = HANDLE(WINAPI*)();
  using SameContext = BOOL(WINAPI*)(HANDLE, HANDLE);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
  auto get = reinterpret_cast<GetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto same = reinterpret_cast<SameContext>(reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
  if (!set || !get || !same || !set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)))) {
    append("no per-thread DPI setting");
    return 0;
  }
  append("unaware " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " + std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  const rt::Bytes bmp = rt::screenSnapshot();
  if (bmp.size() > 26)
    append("bmp " + std::to_string(bmp[18] | bmp[19] << 8) + " " + std::to_string(bmp[22] | bmp[23] << 8));
  append("jpeg " + jpegSize(rt::screenJpeg(90, true)));
  append(std::string("restored ") + (same(get(), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1))) ? "yes" : "no"));
  return 0;
}

// Sends every private message number (WM_USER up to the last WM_APP number),
// and posts the first WM_APP numbers, to the window with made-up parameters,
// as any other program on the desktop could; returns how many were delivered.
int sendGarbage(HWND window) {
  const struct {
    WPARAM wParam;
    LPARAM lParam;
  } garbage[] = {{0, 0x00000010}, {0x3A1, static_cast<LPARAM>(0xDEADBEEF)}, {1, 0x00401000}};
  int delivered = 0;
  for (UINT message = WM_USER; message <= 0xBFFF; ++message) {
    for (const auto& g : garbage) {
      // Posted ones only for the WM_APP range, which holds fewer than a queue's worth.
      if (message >= WM_APP && message < WM_APP + 0x800 && PostMessageA(window, message, g.wParam, g.lParam))
        ++delivered;
      DWORD_PTR result = 0;
      if (SendMessageTimeoutA(window, message, g.wParam, g.lParam, SMTO_ABORTIFHUNG, 5000, &result)) ++delivered;
      if (message >= WM_APP + 0x800) break;  // one set of values is enough outside the first WM_APP numbers
    }
  }
  return delivered;
}

// The file a module came from, "none" for no module.
std::string fileOf(HMODULE module) {
  char path[MAX_PATH] = {};
  return module && GetModuleFileNameA(module, path, MAX_PATH) ? std::string(path) : std::string("none");
}

// As a program starts: the system folder only for libraries loaded by name.
// Then a library loaded by name alone, as a system library would load one on
// the program's behalf, and one function of each library bound by name; for
// each the file it came from ("none" when it could not be loaded or bound).
// libcurl first, before anything else has loaded the system libraries it
// imports; where those came from is reported too.
void reportBoundLibraries() {
  rt::searchSystemFolderOnly();
  append("LoadLibraryA " + fileOf(LoadLibraryA("msimg32.dll")));
  const struct {
    const char* library;
    const char* function;
  } bindings[] = {{"libcurl.dll", "curl_easy_init"},      {"gdiplus.dll", "GdiplusStartup"},
                  {"crypt32.dll", "CryptBinaryToStringA"}, {"comctl32.dll", "SetWindowSubclass"},
                  {"", "WNetGetConnectionA"},             {"kernel32.dll", "GetComputerNameA"},
                  {"libssl-3.dll", "SSL_new"},            {"libcrypto-3.dll", "BIO_new"}};
  for (const auto& b : bindings) {
    HMODULE module = nullptr;
    if (void* p = rt::tryBindExternal(b.library, b.function))
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(p), &module);
    append(std::string(b.function) + " " + fileOf(module));
    if (std::string(b.library) == "libcurl.dll")
      for (const char* imported : {"bcrypt.dll", "crypt32.dll"})
        append(std::string("imported:") + imported + " " + fileOf(GetModuleHandleA(imported)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string scenario = argv[1];
  g_report = argv[2];
  rt::routeCrashesToHandler();
  rt::registerExitRoutine(firstExitRoutine);
  rt::registerExitRoutine(secondExitRoutine);

  if (scenario == "missing-dll") {
    static const rt::ExternalFunction<int(WINAPI*)(int)> f{"qp_no_such_library.dll", "QpMissing"};
    f(1);
  } else if (scenario == "missing-export") {
    static const rt::ExternalFunction<int(WINAPI*)(int)> f{"kernel32.dll", "QpNoSuchExport"};
    f(1);
  } else if (scenario == "handler") {
    rt::installErrorHandler(reportingHandler);
    rt::raiseRuntimeError(rt::kErrorIndexTooLarge, rt::runtimeErrorMessage(rt::kErrorIndexTooLarge), "窗口",
                          "组件", 3, 4);
  } else if (scenario == "handler-declines") {
    rt::installErrorHandler(decliningHandler);
    rt::raiseOutOfMemory(1024);
  } else if (scenario == "error-in-handler") {
    rt::installErrorHandler(failingHandler);
    rt::raiseRuntimeError(rt::kErrorIndexTooLarge, rt::runtimeErrorMessage(rt::kErrorIndexTooLarge));
  } else if (scenario == "end-program") {
    rt::runExitRoutines();
    rt::endProgram(0);
  } else if (scenario == "read-unloaded") {
    rt::installErrorHandler(reportingHandler);
    rt::readTextProperty(rt::kMainWindowId, rt::kWindowUnit, rt::prop::kWindowTitle);
  } else if (scenario == "write-unloaded") {
    rt::installErrorHandler(reportingHandler);
    rt::writeProperty(rt::kMainWindowId, rt::kWindowUnit, rt::prop::kWindowTitle, "x");
  } else if (scenario == "focus-unloaded") {
    rt::installErrorHandler(reportingHandler);
    rt::setFocus(rt::kMainWindowId, 0x16010001);
  } else if (scenario == "unknown-unit") {
    rt::installErrorHandler(reportingHandler);
    static const rt::WindowForm form = smallForm();
    rt::loadWindow(form);
    rt::readTextProperty(rt::kMainWindowId, 0x1601FFFF, 8);
  } else if (scenario == "worker-after-close") {
    // A worker that reaches the window just after the guest closed the
    // program: the program ends as closed, with no fault report.
    rt::installErrorHandler(reportingHandler);
    static const rt::WindowForm form = smallForm();
    rt::loadWindow(form);
    g_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, lateWorker, nullptr, 0, nullptr);
    PostMessageA(rt::unitHandle(rt::kMainWindowId, rt::kWindowUnit), WM_CLOSE, 0, 0);
    rt::runMessageLoop();
    SetEvent(g_go);
    WaitForSingleObject(worker, 2000);  // it never finishes: it waits for the end
    CloseHandle(worker);
    append("closed");
    return 0;
  } else if (scenario == "bound-libraries") {
    reportBoundLibraries();
    return 0;
  } else if (scenario == "scaled-screen") {
    HANDLE thread = CreateThread(nullptr, 0, scaledScreenThread, nullptr, 0, nullptr);
    if (!thread) return 2;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return 0;
  } else if (scenario == "garbage-messages" && argc >= 4) {
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoul(argv[3], nullptr, 16)));
    append("delivered " + std::to_string(sendGarbage(window)));
    return 0;
  } else {
    return 2;
  }
  append("returned");
  return 3;
}
