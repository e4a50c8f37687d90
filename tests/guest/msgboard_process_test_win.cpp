// msgboard.exe driven from outside: its window, the ways it ends, and the
// single-instance guard.
#include <gtest/gtest.h>

#include <algorithm>

#include "guest/main_window_units.h"
#include "runtime/external_function.h"
#include "runtime/window_framework.h"
#include "tests/support/child_process.h"
#include "tests/support/planted_libraries.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWait = 30000;

// A copy of msgboard.exe in a fresh folder (no settings, no background picture).
class Msgboard {
 public:
  Msgboard() {
    exe_ = folder_.file("msgboard.exe");
    copied_ = CopyFileA((qptest::binDir() + "\\msgboard.exe").c_str(), exe_.c_str(), FALSE) != 0;
  }
  bool start() { return copied_ && process.start(exe_, {}, folder_.path()); }
  bool copyProgram() const { return copied_; }
  const std::string& exe() const { return exe_; }
  const std::string& folder() const { return folder_.path(); }
  HWND waitForMainWindow() { return qptest::waitForWindow(process.id(), rt::kFrameworkWindowClass, kWait); }

  qptest::ChildProcess process;

 private:
  qptest::TempFolder folder_;
  std::string exe_;
  bool copied_ = false;
};

}  // namespace

TEST(Msgboard, ShowsItsBorderlessWindowCentredWithEveryControlInPlace) {
  Msgboard board;
  ASSERT_TRUE(board.start());
  HWND window = board.waitForMainWindow();
  ASSERT_NE(window, nullptr);

  RECT r;
  GetWindowRect(window, &r);
  EXPECT_EQ(r.right - r.left, 414);
  EXPECT_EQ(r.bottom - r.top, 400);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 414) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 400) / 2);
  const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX));
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  const struct {
    rt::UnitId id;
    const char* className;
    int left, top, width, height;
  } controls[] = {
      {guest::kGroupLabel, "QuillpostTransLabel", 24, 256, 72, 64},
      {guest::kContentCaption, "QuillpostTransLabel", 24, 225, 72, 24},
      {guest::kSeparatorLine, "QuillpostLabel", 24, 107, 370, 1},
      {guest::kAnnouncementLabel, "QuillpostTransLabel", 24, 46, 384, 48},
      {guest::kSendButton, "Button", 104, 337, 288, 40},
      {guest::kMessageEdit, "Edit", 104, 227, 288, 97},
      {guest::kTypeCombo, "ComboBox", 104, 193, 288, 24},
      {guest::kTypeCaption, "QuillpostTransLabel", 24, 193, 72, 24},
      {guest::kContactCaption, "QuillpostTransLabel", 24, 161, 72, 24},
      {guest::kContactEdit, "Edit", 104, 161, 288, 24},
      {guest::kNameEdit, "Edit", 104, 129, 288, 24},
      {guest::kNameCaption, "QuillpostTransLabel", 24, 129, 72, 24},
      {guest::kTitleLabel, "QuillpostTransLabel", 13, 8, 195, 24},
      {guest::kHelpLabel, "QuillpostTransLabel", 334, 3, 24, 32},
      {guest::kMinimizeLabel, "QuillpostTransLabel", 362, 2, 24, 32},
      {guest::kCloseLabel, "QuillpostTransLabel", 391, -1, 24, 32},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    HWND control = qptest::childWithId(window, static_cast<LONG_PTR>(c.id));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(qptest::className(control), c.className);
    // With no Guest.ini there is no group title, and its label is hidden.
    EXPECT_EQ(IsWindowVisible(control) != 0, c.id != guest::kGroupLabel);
    RECT place = qptest::placeInParent(control);
    EXPECT_EQ(place.left, c.left);
    EXPECT_EQ(place.top, c.top);
    EXPECT_EQ(place.right - place.left, c.width);
    EXPECT_EQ(place.bottom - place.top, c.height);
  }
  HWND multiLine = qptest::childWithId(window, guest::kMessageEdit);
  EXPECT_TRUE(GetWindowLongPtrA(multiLine, GWL_STYLE) & ES_MULTILINE);
  HWND combo = qptest::childWithId(window, guest::kTypeCombo);
  EXPECT_EQ(GetWindowLongPtrA(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  // The keyboard focus starts in the name box.
  EXPECT_TRUE(qptest::waitUntil(
      [&] { return qptest::focusedWindow(window) == qptest::childWithId(window, guest::kNameEdit); }, 5000));

  // Esc ends the program with exit code 0.
  PostMessageA(qptest::focusedWindow(window), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  EXPECT_EQ(board.process.waitForExit(kWait), 0);
}

TEST(Msgboard, GlyphLabelsMinimiseAndEndTheProgram) {
  Msgboard board;
  ASSERT_TRUE(board.start());
  HWND window = board.waitForMainWindow();
  ASSERT_NE(window, nullptr);
  // Left button down is enough: no button-up follows.
  PostMessageA(qptest::childWithId(window, guest::kMinimizeLabel), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(qptest::waitUntil([&] { return IsIconic(window) != 0; }, kWait));
  EXPECT_TRUE(board.process.running());
  PostMessageA(qptest::childWithId(window, guest::kCloseLabel), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(board.process.waitForExit(kWait), 0);
}

TEST(Msgboard, SecondCopyShowsItsBoxAndLeavesTheFirstAlone) {
  Msgboard first;
  ASSERT_TRUE(first.start());
  HWND window = first.waitForMainWindow();
  ASSERT_NE(window, nullptr);
  RECT before;
  GetWindowRect(window, &before);

  Msgboard second;
  ASSERT_TRUE(second.start());
  HWND box = qptest::waitForWindow(second.process.id(), "#32770", kWait);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(qptest::dialogItemText(box), "Quillpost");
  EXPECT_EQ(qptest::windowText(box), "提示");
  EXPECT_TRUE(GetWindowLongPtrA(box, GWL_EXSTYLE) & WS_EX_TOPMOST);  // system-modal
  EXPECT_TRUE(qptest::topLevelWindows(second.process.id(), rt::kFrameworkWindowClass).empty());
  EXPECT_TRUE(second.process.running());  // waits for the box
  qptest::clickDialogButton(box);
  EXPECT_EQ(second.process.waitForExit(kWait), 0);

  EXPECT_TRUE(first.process.running());
  EXPECT_TRUE(IsWindowVisible(window));
  RECT after;
  GetWindowRect(window, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  // Closing the window by other means ends the first copy with 0 as well.
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.process.waitForExit(kWait), 0);
}

// Windows looks for a library that is not a known one in the program's folder
// first. Nothing msgboard loads, when it starts or later by name (GDI+ for the
// shadow and the mask, AlphaBlend for the mask), may come from there.
TEST(Msgboard, LoadsNoLibraryPlantedBesideIt) {
  qptest::TempFolder folder;
  const std::string name = "planted_msgboard.exe";  // Wine's settings for the test name it
  ASSERT_TRUE(CopyFileA((qptest::binDir() + "\\msgboard.exe").c_str(), folder.file(name).c_str(), FALSE));
  ASSERT_TRUE(qptest::plantLibraries(folder.path()));
  qptest::SearchLikeWindows search(name);
  qptest::ChildProcess process;
  ASSERT_TRUE(process.start(folder.file(name), {}, folder.path()));
  HWND window = qptest::waitForWindow(process.id(), rt::kFrameworkWindowClass, kWait);
  ASSERT_NE(window, nullptr) << "no window";
  // The about box, over the busy mask.
  PostMessageA(qptest::childWithId(window, guest::kHelpLabel), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  HWND box = qptest::waitForWindow(process.id(), "#32770", kWait);
  ASSERT_NE(box, nullptr);
  qptest::clickDialogButton(box, IDNO);
  EXPECT_TRUE(qptest::waitUntil([&] { return !IsWindow(box); }, kWait));
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.waitForExit(kWait), 0);
  EXPECT_EQ(qptest::plantedLibrariesRun(folder.path()), std::vector<std::string>{});
}

// What the loader resolves before any of the program's code runs: only
// libraries that every Windows from 7 on takes from its own folder, whatever
// lies beside the program; the libraries shipped with it import only those,
// each other, and system libraries that the program loads from the system
// folder before it loads them (rt::systemImportsLoadedFirst), since their own
// search for an import starts in the program's folder.
TEST(Msgboard, ImportsOnlyKnownSystemLibraries) {
  const struct {
    const char* file;
    std::vector<std::string> alsoAllowed;
  } programs[] = {{"msgboard.exe", {}},
                  {"libssl-3.dll", {"libcrypto-3.dll"}},
                  {"libcrypto-3.dll", {}},
                  {"libcurl.dll", {"libssl-3.dll", "libcrypto-3.dll"}}};
  for (const auto& p : programs) {
    SCOPED_TRACE(p.file);
    std::vector<std::string> allowed = p.alsoAllowed;
    for (const char* const* first = rt::systemImportsLoadedFirst(p.file); *first; ++first) allowed.push_back(*first);
    const std::vector<std::string> imported = qptest::importedLibraries(qptest::binDir() + "\\" + p.file);
    EXPECT_FALSE(imported.empty());
    for (const std::string& library : imported)
      EXPECT_TRUE(qptest::isKnownLibrary(library) ||
                  std::find_if(allowed.begin(), allowed.end(), [&](const std::string& a) {
                    return lstrcmpiA(a.c_str(), library.c_str()) == 0;
                  }) != allowed.end())
          << library;
  }
  // Each of those is one a look-alike is planted as in the tests of where
  // libraries come from.
  for (const char* const* first = rt::systemImportsLoadedFirst("libcurl.dll"); *first; ++first)
    EXPECT_NE(std::find(qptest::kPlantableLibraries.begin(), qptest::kPlantableLibraries.end(), *first),
              qptest::kPlantableLibraries.end())
        << *first;
}

TEST(Msgboard, ManifestKeepsTheSupportedSystemsAndAsksForNoExecutionLevel) {
  HMODULE exe = LoadLibraryExA((qptest::binDir() + "\\msgboard.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  HRSRC found = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(exe, found)));
  ASSERT_NE(data, nullptr);
  const std::string manifest(data, SizeofResource(exe, found));
  FreeLibrary(exe);
  // An execution level, even asInvoker, switches file virtualization off.
  EXPECT_EQ(manifest.find("<requestedExecutionLevel"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("<trustInfo"), std::string::npos) << manifest;
  for (const char* windows : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + windows + "\"/>"), std::string::npos) << windows;
}

TEST(Msgboard, CopyThatLosesTheRaceForTheGuardEndsWithItsBox) {
  // Two copies started together: this copy is held just before it creates the
  // guard, while "the other copy" (this test) creates it first. Both checked
  // in between and found nothing, so only the create can tell.
  const std::string name = "Global\\zuxaguest2019";
  HANDLE other = nullptr;
  struct CloseAtEnd {
    HANDLE& handle;
    ~CloseAtEnd() { if (handle) CloseHandle(handle); }  // the next test's copy must be the first
  } closeAtEnd{other};
  Msgboard board;
  ASSERT_TRUE(board.copyProgram());
  ASSERT_TRUE(board.process.startUntilCall(board.exe(), board.folder(), "kernel32.dll", "CreateMutexW", 3, name,
                                           [&] { other = CreateMutexA(nullptr, TRUE, name.c_str()); }, kWait));
  ASSERT_NE(other, nullptr);
  HWND box = qptest::waitForWindow(board.process.id(), "#32770", kWait);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(qptest::dialogItemText(box), "Quillpost");
  EXPECT_EQ(qptest::windowText(box), "提示");
  EXPECT_TRUE(qptest::topLevelWindows(board.process.id(), rt::kFrameworkWindowClass).empty());
  qptest::clickDialogButton(box);
  EXPECT_EQ(board.process.waitForExit(kWait), 0);
}

TEST(Msgboard, EditBoxesTakeALongPasteWhole) {
  Msgboard board;
  ASSERT_TRUE(board.start());
  HWND window = board.waitForMainWindow();
  ASSERT_NE(window, nullptr);
  // Beyond the 30000 characters where an edit box stops by default: 22
  // characters (26 bytes) a piece.
  std::string text;
  for (int characters = 0; characters < 32000; characters += 22) text += "网络很慢 network is slow ";
  for (rt::UnitId id : {guest::kNameEdit, guest::kContactEdit, guest::kMessageEdit}) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    HWND edit = qptest::childWithId(window, id);
    ASSERT_NE(edit, nullptr);
    // What a paste does: replace the selection, within the box's limit.
    const std::wstring wide = qptest::wideOf(text);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    // Read by message: GetWindowText does not ask a control of another process.
    std::wstring now(wide.size() + 16, L'\0');
    now.resize(static_cast<std::size_t>(
        SendMessageW(edit, WM_GETTEXT, now.size(), reinterpret_cast<LPARAM>(&now[0]))));
    EXPECT_EQ(now.size(), wide.size());
    EXPECT_TRUE(now == wide);
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(board.process.waitForExit(kWait), 0);
}
