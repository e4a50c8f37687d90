// pwdseal.exe driven as the operator drives it: a click into the password
// box, typed keys and a click on Save, all as real input.
#include <gtest/gtest.h>

#include "common/password_file.h"
#include "pwdtool/pwdseal_form.h"
#include "settings/write_password_file.h"
#include "runtime/files.h"
#include "runtime/window_framework.h"
#include "tests/support/child_process.h"
#include "tests/support/planted_libraries.h"
#include "tests/support/remote_crash.h"
#include "tests/support/test_support.h"
#include "tests/support/user_input.h"

namespace {

constexpr int kWait = 30000;

// A copy of pwdseal.exe in a fresh folder, started and showing its window.
class Pwdseal {
 public:
  Pwdseal() {
    exe_ = folder.file("pwdseal.exe");
    copied_ = CopyFileA((qptest::binDir() + "\\pwdseal.exe").c_str(), exe_.c_str(), FALSE) != 0;
  }

  // True once the window with its password box and Save button is up.
  bool start() {
    if (!copied_ || !process.start(exe_, {}, folder.path())) return false;
    window = qptest::waitForWindow(process.id(), rt::kFrameworkWindowClass, kWait);
    if (!window) return false;
    box = qptest::childWithId(window, pwdtool::kPasswordEdit);
    save = qptest::childWithId(window, pwdtool::kSaveButton);
    return box && save;
  }

  // Clicks into the password box until it has the focus, then types.
  bool typeIntoBox(const std::string& text) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (!qptest::clickCentre(box)) return false;
      if (qptest::waitUntil([&] { return qptest::focusedWindow(window) == box; }, 3000)) return qptest::typeText(text);
    }
    return false;
  }

  // Clicks Save; the message box that answers it, or nullptr.
  HWND clickSave() {
    if (!qptest::clickCentre(save)) return nullptr;
    return qptest::waitForWindow(process.id(), "#32770", kWait);
  }

  std::string inc(const std::string& name = "") const { return folder.path() + "\\inc" + (name.empty() ? "" : "\\" + name); }

  qptest::TempFolder folder;
  qptest::ChildProcess process;
  HWND window = nullptr;
  HWND box = nullptr;
  HWND save = nullptr;

 private:
  std::string exe_;
  bool copied_ = false;
};

rt::Bytes sealed(const std::string& password) { return common::encryptPasswordFile(rt::toBytes(password)); }

bool closeBox(HWND box) {
  return qptest::clickDialogButton(box) && qptest::waitUntil([&] { return !IsWindow(box); }, kWait);
}

}  // namespace

TEST(PwdsealProgram, SealsTheTypedPasswordIntoANewIncFolderAndTheNoticeClosesItself) {
  Pwdseal tool;
  ASSERT_FALSE(rt::folderExists(tool.inc()));
  ASSERT_TRUE(tool.start());
  EXPECT_EQ(qptest::windowText(tool.window), "加密邮箱密码");

  ASSERT_TRUE(tool.typeIntoBox("Mailbox-Pass1"));
  HWND notice = tool.clickSave();
  ASSERT_NE(notice, nullptr);
  const ULONGLONG shown = GetTickCount64();
  EXPECT_EQ(qptest::windowText(notice), "提示");
  EXPECT_EQ(qptest::dialogItemText(notice), "保存完成");

  // 13 password bytes: one length field, three blocks.
  const rt::Bytes file = rt::readFile(tool.inc("config.db"));
  EXPECT_EQ(file.size(), 24u);
  EXPECT_EQ(file, sealed("Mailbox-Pass1"));
  EXPECT_FALSE(rt::fileExists(tool.inc(settings::kPasswordFileTemporaryName)));

  // Nobody answers: the notice goes by itself after its 5 seconds (Wine adds
  // about 2 s after a box closes under Xvfb).
  EXPECT_TRUE(qptest::waitUntil([&] { return !IsWindow(notice); }, 20000));
  EXPECT_GE(GetTickCount64() - shown, 3000u);
  // The window stays for another save.
  EXPECT_TRUE(tool.process.running());
  EXPECT_TRUE(IsWindowVisible(tool.window));
}

TEST(PwdsealProgram, SavingAgainKeepsOnlyTheNewPassword) {
  Pwdseal tool;
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(tool.typeIntoBox("first-password-long"));
  HWND notice = tool.clickSave();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(rt::readFile(tool.inc("config.db")), sealed("first-password-long"));
  ASSERT_TRUE(closeBox(notice));

  // The box kept its text; the operator shortens it to "first".
  ASSERT_TRUE(tool.typeIntoBox(""));
  ASSERT_TRUE(qptest::pressKey(VK_END) && qptest::pressKey(VK_BACK, 14));
  notice = tool.clickSave();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(qptest::dialogItemText(notice), "保存完成");
  const rt::Bytes file = rt::readFile(tool.inc("config.db"));
  EXPECT_EQ(file.size(), 16u);
  EXPECT_EQ(file, sealed("first"));
  EXPECT_EQ(common::decryptPasswordFile(file), rt::toBytes("first"));
  ASSERT_TRUE(closeBox(notice));
}

TEST(PwdsealProgram, TargetThatCannotBeWrittenGivesTheFailureBoxAndKeepsTheOldState) {
  const rt::Bytes old = sealed("old-password");
  const struct {
    const char* name;
    void (*prepare)(const Pwdseal& tool, const rt::Bytes& old);
    bool (*unchanged)(const Pwdseal& tool, const rt::Bytes& old);
  } cases[] = {
      {"config.db read-only",
       [](const Pwdseal& t, const rt::Bytes& o) {
         rt::createFolder(t.inc());
         rt::writeFile(t.inc("config.db"), o);
         SetFileAttributesA(t.inc("config.db").c_str(), FILE_ATTRIBUTE_READONLY);
       },
       [](const Pwdseal& t, const rt::Bytes& o) { return rt::readFile(t.inc("config.db")) == o; }},
      {"config.db is a folder",
       [](const Pwdseal& t, const rt::Bytes&) {
         rt::createFolder(t.inc());
         rt::createFolder(t.inc("config.db"));
       },
       [](const Pwdseal& t, const rt::Bytes&) { return rt::folderExists(t.inc("config.db")); }},
      {"inc is a file",
       [](const Pwdseal& t, const rt::Bytes& o) { rt::writeFile(t.inc(), o); },
       [](const Pwdseal& t, const rt::Bytes& o) { return rt::readFile(t.inc()) == o; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pwdseal tool;
    c.prepare(tool, old);
    ASSERT_TRUE(tool.start());
    ASSERT_TRUE(tool.typeIntoBox("new-password"));
    HWND box = tool.clickSave();
    ASSERT_NE(box, nullptr);
    const std::string text = qptest::dialogItemText(box);
    EXPECT_EQ(text.rfind("保存失败：无法写入 inc\\config.db", 0), 0u) << text;
    EXPECT_EQ(qptest::windowText(box), "提示");
    EXPECT_TRUE(c.unchanged(tool, old));
    EXPECT_FALSE(rt::fileExists(tool.inc(settings::kPasswordFileTemporaryName)));
    ASSERT_TRUE(closeBox(box));
    EXPECT_TRUE(tool.process.running());
  }
}

TEST(PwdsealProgram, EmptyBoxKeepsTheOldFileAndSaysNothingWasSaved) {
  Pwdseal tool;
  ASSERT_TRUE(rt::createFolder(tool.inc()));
  const rt::Bytes old = sealed("good-password");
  ASSERT_TRUE(rt::writeFile(tool.inc("config.db"), old));
  ASSERT_TRUE(tool.start());
  HWND box = tool.clickSave();  // nothing typed
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(qptest::windowText(box), "提示");
  EXPECT_EQ(qptest::dialogItemText(box), "密码为空，没有保存。原来的 inc\\config.db 保持不变。");
  EXPECT_EQ(rt::readFile(tool.inc("config.db")), old);
  EXPECT_FALSE(rt::fileExists(tool.inc(settings::kPasswordFileTemporaryName)));
  // It waits for an answer rather than going by itself.
  Sleep(7000);
  EXPECT_TRUE(IsWindow(box));
  ASSERT_TRUE(closeBox(box));
  EXPECT_TRUE(tool.process.running());
}

// The password file holds GBK bytes: a password with a character GBK lacks
// (pasted: it cannot be typed here) is refused with the words of the box,
// and nothing is written.
TEST(PwdsealProgram, APasswordWithACharacterGbkLacksIsRefusedAndNothingIsWritten) {
  for (const char* password : {"Ab1😊", "王䶮", "안녕하세요"}) {
    SCOPED_TRACE(password);
    Pwdseal tool;
    ASSERT_TRUE(rt::createFolder(tool.inc()));
    const rt::Bytes old = sealed("good-password");
    ASSERT_TRUE(rt::writeFile(tool.inc("config.db"), old));
    ASSERT_TRUE(tool.start());
    qptest::setWindowText(tool.box, password);
    HWND box = tool.clickSave();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(qptest::windowText(box), "提示");
    EXPECT_EQ(qptest::dialogItemText(box), common::kPasswordNotGbk);
    EXPECT_EQ(rt::readFile(tool.inc("config.db")), old);
    EXPECT_FALSE(rt::fileExists(tool.inc(settings::kPasswordFileTemporaryName)));
    ASSERT_TRUE(closeBox(box));
    EXPECT_TRUE(tool.process.running());
  }
}

TEST(PwdsealProgram, CrashEndsInTheFaultReport) {
  Pwdseal tool;
  ASSERT_TRUE(tool.start());
  ASSERT_TRUE(qptest::crashInside(tool.process.id()));
  HWND report = qptest::waitForWindow(tool.process.id(), "#32770", kWait);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(qptest::windowText(report), "程序出现了故障，请联系技术支持");
  const std::string text = qptest::dialogItemText(report);
  EXPECT_EQ(text.rfind("ErrorCode:  0\r\nErrorNote:  程序发生异常 0xC0000005", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nPath:  " + tool.folder.file("pwdseal.exe") + "\r\n"), std::string::npos) << text;
  qptest::clickDialogButton(report);
  EXPECT_EQ(tool.process.waitForExit(kWait), -1);
}

// Nothing pwdseal loads may come from a library planted beside it: its
// common controls, imported at start, and GDI+, bound by name for pictures.
// (msimg32 is no library of pwdseal: under Wine the theming library of the
// common controls loads it by name, which a planted file would show.)
TEST(Pwdseal, LoadsNoLibraryPlantedBesideIt) {
  const std::vector<std::string> libraries = {"comctl32.dll", "gdiplus.dll"};
  qptest::TempFolder folder;
  const std::string name = "planted_pwdseal.exe";  // Wine's settings for the test name it
  ASSERT_TRUE(CopyFileA((qptest::binDir() + "\\pwdseal.exe").c_str(), folder.file(name).c_str(), FALSE));
  ASSERT_TRUE(qptest::plantLibraries(folder.path(), libraries));
  qptest::SearchLikeWindows search(name, libraries);
  qptest::ChildProcess process;
  ASSERT_TRUE(process.start(folder.file(name), {}, folder.path()));
  HWND window = qptest::waitForWindow(process.id(), rt::kFrameworkWindowClass, kWait);
  ASSERT_NE(window, nullptr) << "no window";
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(process.waitForExit(kWait), 0);
  EXPECT_EQ(qptest::plantedLibrariesRun(folder.path()), std::vector<std::string>{});
}

// pwdseal imports only libraries that every Windows from 7 on takes from its
// own folder, and the common controls, which its manifest has Windows take
// from its own store of them.
TEST(Pwdseal, ImportsOnlyKnownSystemLibrariesAndTheCommonControlsOfItsManifest) {
  const std::string exe = qptest::binDir() + "\\pwdseal.exe";
  HMODULE image = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  std::string manifest;
  if (HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */))
    if (const void* bytes = LockResource(LoadResource(image, found)))
      manifest.assign(static_cast<const char*>(bytes), SizeofResource(image, found));
  FreeLibrary(image);
  const bool commonControlsOfManifest =
      manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
      manifest.find("6595b64144ccf1df") != std::string::npos;

  const std::vector<std::string> imported = qptest::importedLibraries(exe);
  EXPECT_FALSE(imported.empty());
  for (const std::string& library : imported)
    EXPECT_TRUE(qptest::isKnownLibrary(library) || (lstrcmpiA(library.c_str(), "comctl32.dll") == 0 && commonControlsOfManifest))
        << library;
}
