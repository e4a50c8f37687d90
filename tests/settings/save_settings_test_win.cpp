// Saving on Windows (under Wine): what the operator set on the files stays
// (permissions, attributes), a read-only or held file is found before
// anything is written, and a file held for a moment is waited for.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "common/password_file.h"
#include "common/write_sealed_file.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text_encoding.h"
#include "settings/save_settings.h"
#include "settings/write_password_file.h"
#include "tests/support/test_support.h"

namespace {

std::wstring wide(const std::string& path) {
  const std::u16string w = rt::utf16FromUtf8(path);
  return std::wstring(w.begin(), w.end());
}

// Lets Everyone write the file, as an operator does for the guest account.
const BYTE kEveryone[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0

bool letEveryoneWrite(const std::string& path) {
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
  std::vector<BYTE> acl(256);
  PACL dacl = reinterpret_cast<PACL>(acl.data());
  if (!InitializeAcl(dacl, static_cast<DWORD>(acl.size()), ACL_REVISION)) return false;
  if (!AddAccessAllowedAce(dacl, ACL_REVISION, FILE_ALL_ACCESS, const_cast<BYTE*>(kEveryone))) return false;
  if (!SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE)) return false;
  return SetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION, &descriptor) != 0;
}

// True when the file's permissions let Everyone write its data.
bool everyoneMayWrite(const std::string& path) {
  DWORD needed = 0;
  GetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> sd(needed);
  if (!GetFileSecurityW(wide(path).c_str(), DACL_SECURITY_INFORMATION, sd.data(), needed, &needed)) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted)) return false;
  if (!present || !dacl) return true;  // no DACL: everyone may
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, const_cast<BYTE*>(kEveryone)) &&
        (allowed->Mask & FILE_WRITE_DATA))
      return true;
  }
  return false;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

// Holds the file open without sharing, as a copy tool does, for the given time.
class Holder {
 public:
  Holder(const std::string& path, DWORD milliseconds)
      : file_(CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
        thread_([this, milliseconds] {
          Sleep(milliseconds);
          CloseHandle(file_);
        }) {}
  ~Holder() { thread_.join(); }
  bool holding() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE file_;
  std::thread thread_;
};

struct Folder {
  qptest::TempFolder dir;
  std::string ini = dir.file("Guest.ini");
  std::string inc = dir.file("inc");
  std::string db = inc + "\\config.db";
  std::string robots = inc + "\\notify.db";
  rt::Bytes iniBytes = rt::toBytes("[config]\r\n网吧名字=星光网吧\r\nlastTime=2024-03-10 12:00:30\r\n");
  rt::Bytes oldPassword = common::encryptPasswordFile(rt::toBytes("old-code"));
  rt::Bytes oldRobots = common::encryptPasswordFile(rt::toBytes("https://old.example/|\r\n"));

  Folder() {
    EXPECT_TRUE(rt::createFolder(inc));
    EXPECT_TRUE(rt::writeFile(ini, iniBytes));
    EXPECT_TRUE(rt::writeFile(db, oldPassword));
    EXPECT_TRUE(rt::writeFile(robots, oldRobots));
  }
  // A change of each file.
  settings::SaveRequest request(long long heldWait = 5000) const {
    settings::SaveRequest r;
    r.programFolder = dir.path();
    r.values = {{"config", "网吧名字", "月光网吧"}};
    r.sealedPassword = common::encryptPasswordFile(rt::toBytes("new-code"));
    r.otherIncFiles = {{"notify.db", common::encryptPasswordFile(rt::toBytes("https://new.example/|\r\n"))}};
    r.heldWaitMilliseconds = heldWait;
    return r;
  }
  bool unchanged() const {
    return rt::readFile(ini) == iniBytes && rt::readFile(db) == oldPassword && rt::readFile(robots) == oldRobots;
  }
  bool noTemporaries() const {
    return !rt::fileExists(ini + rt::kIniTemporarySuffix) && !rt::fileExists(db + ".tmp") &&
           !rt::fileExists(robots + ".tmp");
  }
};

bool hasDoubledStop(const std::string& text) { return text.find("。。") != std::string::npos; }

// Every writer that replaces a file keeps what the operator set on it: the
// permissions and the attributes (Wine keeps a file's permissions as its
// Unix mode, so "Everyone may write" is what it can hold; hidden as an
// extended attribute). msgboard's lastTime is written in place.
TEST(SaveKeeps, WhatWasSetOnEachFile) {
  const struct {
    const char* name;
    std::vector<std::string> (*write)(const Folder&);
  } writers[] = {
      {"qpconfig's save of all three", [](const Folder& f) {
         EXPECT_EQ(settings::saveSettings(f.request()).message, "");
         return std::vector<std::string>{f.ini, f.db, f.robots};
       }},
      {"pwdseal's config.db", [](const Folder& f) {
         EXPECT_EQ(settings::writePasswordFile(f.dir.path(), common::encryptPasswordFile(rt::toBytes("x"))), "");
         return std::vector<std::string>{f.db};
       }},
      {"the robots' notify.db", [](const Folder& f) {
         EXPECT_EQ(common::writeSealedFile(f.dir.path(), "notify.db", common::encryptPasswordFile(rt::toBytes("y"))), "");
         return std::vector<std::string>{f.robots};
       }},
      {"Guest.ini's values", [](const Folder& f) {
         EXPECT_EQ(rt::writeIniValues(f.ini, {{"config", "公告", "欢迎"}}), "");
         return std::vector<std::string>{f.ini};
       }},
      {"msgboard's lastTime", [](const Folder& f) {
         EXPECT_TRUE(rt::writeIni(f.ini, "config", "lastTime", "2025-01-01 00:00:00"));
         return std::vector<std::string>{f.ini};
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    Folder f;
    for (const std::string& path : {f.ini, f.db, f.robots}) {
      ASSERT_FALSE(everyoneMayWrite(path)) << path;
      ASSERT_TRUE(letEveryoneWrite(path)) << path;
      ASSERT_TRUE(everyoneMayWrite(path)) << path;
      ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE)) << path;
    }
    const rt::Bytes before[] = {rt::readFile(f.ini), rt::readFile(f.db), rt::readFile(f.robots)};
    const std::vector<std::string> written = w.write(f);
    EXPECT_FALSE(rt::readFile(f.ini) == before[0] && rt::readFile(f.db) == before[1] &&
                 rt::readFile(f.robots) == before[2]);
    for (const std::string& path : written) {
      EXPECT_TRUE(everyoneMayWrite(path)) << path;
      EXPECT_EQ(attributesOf(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE))
          << path;
    }
    EXPECT_TRUE(f.noTemporaries());
    for (const std::string& path : {f.ini, f.db, f.robots}) EXPECT_FALSE(rt::fileExists(path + ".replaced")) << path;
  }
}

// A read-only config.db or notify.db is found before Guest.ini is written:
// no "Guest.ini 已保存，但密码没有保存".
TEST(SaveSettingsOnWindows, AReadOnlyFileIsNamedAndNothingIsWritten) {
  for (const char* name : {"Guest.ini", "config.db", "notify.db"}) {
    SCOPED_TRACE(name);
    Folder f;
    const std::string path = std::string(name) == "Guest.ini" ? f.ini : f.inc + "\\" + name;
    ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    const settings::SaveOutcome outcome = settings::saveSettings(f.request());
    SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(outcome.result, settings::SaveResult::FileInTheWay);
    const std::string shown = std::string(name) == "Guest.ini" ? name : std::string("inc\\") + name;
    EXPECT_NE(outcome.message.find(shown + " 是只读文件"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("去掉“只读”"), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.message.find("已保存"), std::string::npos) << outcome.message;
    EXPECT_TRUE(f.unchanged());
    EXPECT_TRUE(f.noTemporaries());
  }
}

// A file another program holds for a moment (msgboard reading Guest.ini, a
// copy tool) is waited for; one held for the whole wait is named, with the
// right advice, and nothing is written.
TEST(SaveSettingsOnWindows, AHeldFileIsWaitedForAndThenNamed) {
  for (const char* name : {"Guest.ini", "config.db", "notify.db"}) {
    SCOPED_TRACE(name);
    {
      Folder f;
      const std::string path = std::string(name) == "Guest.ini" ? f.ini : f.inc + "\\" + name;
      Holder held(path, 1500);
      ASSERT_TRUE(held.holding());
      const settings::SaveRequest request = f.request(5000);
      const settings::SaveOutcome outcome = settings::saveSettings(request);
      EXPECT_EQ(outcome.result, settings::SaveResult::Saved) << outcome.message;
      EXPECT_EQ(rt::readIni(f.ini, "config", "网吧名字"), "月光网吧");
      EXPECT_EQ(rt::readIni(f.ini, "config", "lastTime"), "2024-03-10 12:00:30");
      EXPECT_EQ(rt::readFile(f.db), request.sealedPassword);
      EXPECT_EQ(rt::readFile(f.robots), request.otherIncFiles[0].sealed);
    }
    {
      Folder f;
      const std::string path = std::string(name) == "Guest.ini" ? f.ini : f.inc + "\\" + name;
      settings::SaveOutcome outcome;
      {
        Holder held(path, 3000);
        ASSERT_TRUE(held.holding());
        outcome = settings::saveSettings(f.request(800));
      }
      EXPECT_EQ(outcome.result, settings::SaveResult::FileHeld);
      const std::string shown = std::string(name) == "Guest.ini" ? name : std::string("inc\\") + name;
      EXPECT_NE(outcome.message.find("另一个程序正打开着 " + shown), std::string::npos) << outcome.message;
      EXPECT_NE(outcome.message.find("msgboard.exe"), std::string::npos) << outcome.message;
      for (const char* wrong : {"以管理员身份运行", "只读", "复制到可以写入的地方"})
        EXPECT_EQ(outcome.message.find(wrong), std::string::npos) << wrong << ": " << outcome.message;
      EXPECT_FALSE(hasDoubledStop(outcome.message)) << outcome.message;
      EXPECT_TRUE(f.unchanged());
      EXPECT_TRUE(f.noTemporaries());
    }
  }
}

// The replace itself waits for a program that holds the file and, when it
// does not let go, says so in words of their own, each full stop once.
TEST(ReplacingAFile, AHeldTargetIsWaitedForAndNamed) {
  qptest::TempFolder dir;
  const std::string target = dir.file("Guest.ini"), source = dir.file("Guest.ini.saving");
  ASSERT_TRUE(rt::writeFile(target, rt::toBytes("old")));
  {
    ASSERT_TRUE(rt::writeFile(source, rt::toBytes("new")));
    Holder held(target, 1000);
    ASSERT_TRUE(rt::replaceFileWhenFree(source, target, 5000));
  }
  EXPECT_EQ(rt::readFile(target), rt::toBytes("new"));
  EXPECT_FALSE(rt::fileExists(source));
  {
    Holder held(target, 2500);
    const std::string why = rt::writeFileReplacing(target, source, rt::toBytes("newer"), 500);
    EXPECT_EQ(why, "另一个程序正打开着 " + target + "，等了 1 秒仍没有放开");
  }
  EXPECT_EQ(rt::readFile(target), rt::toBytes("new"));
  EXPECT_FALSE(rt::fileExists(source));
}

}  // namespace
