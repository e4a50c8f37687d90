// msgboard.exe with the operator's files beside it: Guest.ini in GBK and an
// inc\config.db sealed by pwdseal.exe. What loadConfiguration put on the
// window is read back through Win32.
#include <gtest/gtest.h>

#include <vector>

#include "guest/main_window_units.h"
#include "pwdtool/pwdseal_form.h"
#include "runtime/files.h"
#include "runtime/window_framework.h"
#include "settings/guest_config.h"
#include "common/password_file.h"
#include "tests/support/child_process.h"
#include "tests/support/remote_crash.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWait = 30000;

bool copyProgram(const std::string& name, const qptest::TempFolder& folder) {
  return CopyFileA((qptest::binDir() + "\\" + name).c_str(), folder.file(name).c_str(), FALSE) != 0;
}

// The entries as UTF-8 texts, read in UTF-16.
std::vector<std::string> comboEntries(HWND combo) {
  std::vector<std::string> entries;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t wide[1024] = {};
    const LRESULT n = SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(wide));
    entries.push_back(qptest::utf8Of(std::wstring(wide, n > 0 ? static_cast<std::size_t>(n) : 0)));
  }
  return entries;
}

}  // namespace

TEST(MsgboardSettings, GbkPasswordPutIntoPwdsealReachesMsgboardUnchanged) {
  qptest::TempFolder folder;
  ASSERT_TRUE(copyProgram("pwdseal.exe", folder));
  qptest::ChildProcess tool;
  ASSERT_TRUE(tool.start(folder.file("pwdseal.exe"), {}, folder.path()));
  HWND window = qptest::waitForWindow(tool.id(), rt::kFrameworkWindowClass, kWait);
  ASSERT_NE(window, nullptr);

  // Chinese text cannot be typed here; it goes in as a window text.
  const rt::Text password = "邮箱密码Ab1";
  qptest::setWindowText(qptest::childWithId(window, pwdtool::kPasswordEdit), password);
  PostMessageA(qptest::childWithId(window, pwdtool::kSaveButton), BM_CLICK, 0, 0);
  HWND notice = qptest::waitForWindow(tool.id(), "#32770", kWait);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(qptest::dialogItemText(notice), "保存完成");
  qptest::clickDialogButton(notice);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(tool.waitForExit(kWait), 0);

  // Sealed as GBK bytes, as every earlier pwdseal sealed it; msgboard's own
  // reading of the folder gives those bytes for the login.
  const rt::Bytes file = rt::readFile(folder.path() + "\\inc\\config.db");
  EXPECT_EQ(file, common::encryptPasswordFile(rt::toBytes(qptest::gbk(password))));
  EXPECT_EQ(settings::senderPassword(settings::readSettings(folder.path())), qptest::gbk(password));
}

TEST(MsgboardSettings, WindowShowsTitleAnnouncementGroupLabelAndMessageTypes) {
  const struct {
    const char* name;
    const char* ini;  // nullptr: no Guest.ini
    const char* title;
    const char* announcement;
    const char* groupTitle;
    bool groupShown;
    std::vector<std::string> types;
  } cases[] = {
      {"every value",
       "[config]\r\n程序标题=星光网吧 留言板\r\n公告=欢迎光临，遇到问题请留言。\r\n留言类型=网络问题|电脑故障|其他\r\n"
       "[网吧Q群]\r\ntitle=加入本店Q群\r\nurl=https://qm.example/abc\r\n",
       "星光网吧 留言板", "欢迎光临，遇到问题请留言。", "加入本店Q群", true, {"网络问题", "电脑故障", "其他"}},
      {"group title empty, types with an empty middle and a final bar",
       "[config]\r\n程序标题=留言\r\n留言类型=网络问题||其他|\r\n[网吧Q群]\r\ntitle=\r\nurl=https://qm.example/abc\r\n",
       "留言", "", "", false, {"网络问题", "", "其他"}},
      {"no Guest.ini", nullptr, "", "", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qptest::TempFolder folder;
    ASSERT_TRUE(copyProgram("msgboard.exe", folder));
    if (c.ini) {
      ASSERT_TRUE(rt::writeFile(folder.file("Guest.ini"), rt::toBytes(c.ini)));
    }
    qptest::ChildProcess board;
    ASSERT_TRUE(board.start(folder.file("msgboard.exe"), {}, folder.path()));
    HWND window = qptest::waitForWindow(board.id(), rt::kFrameworkWindowClass, kWait);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(qptest::windowText(window), c.title);
    EXPECT_EQ(qptest::windowText(qptest::childWithId(window, guest::kTitleLabel)), c.title);
    EXPECT_EQ(qptest::windowText(qptest::childWithId(window, guest::kAnnouncementLabel)), c.announcement);
    HWND group = qptest::childWithId(window, guest::kGroupLabel);
    EXPECT_EQ(qptest::windowText(group), c.groupTitle);
    EXPECT_EQ(IsWindowVisible(group) != 0, c.groupShown);

    HWND combo = qptest::childWithId(window, guest::kTypeCombo);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(comboEntries(combo), c.types);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), c.types.empty() ? CB_ERR : 0);

    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(board.waitForExit(kWait), 0);
  }
}

TEST(MsgboardSettings, CrashEndsInTheFaultReport) {
  qptest::TempFolder folder;
  ASSERT_TRUE(copyProgram("msgboard.exe", folder));
  qptest::ChildProcess board;
  ASSERT_TRUE(board.start(folder.file("msgboard.exe"), {}, folder.path()));
  ASSERT_NE(qptest::waitForWindow(board.id(), rt::kFrameworkWindowClass, kWait), nullptr);
  ASSERT_TRUE(qptest::crashInside(board.id()));
  HWND report = qptest::waitForWindow(board.id(), "#32770", kWait);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(qptest::windowText(report), "程序出现了故障，请联系技术支持");
  const std::string text = qptest::dialogItemText(report);
  EXPECT_EQ(text.rfind("ErrorCode:  0\r\nErrorNote:  程序发生异常 0xC0000005", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nPath:  " + folder.file("msgboard.exe") + "\r\n"), std::string::npos) << text;
  qptest::clickDialogButton(report);
  EXPECT_EQ(board.waitForExit(kWait), -1);
}
