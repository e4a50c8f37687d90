// Every file a save replaces is flushed to the disk before it takes the old
// one's place, and every new content is written before the first replace: the
// program's calls of fsync and rename are watched here (the test defines
// them, and hands them on to the C library's). No power can be pulled in a
// test; the order of these calls is what makes a power cut leave either the
// old file or the whole new one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/password_file.h"
#include "common/write_sealed_file.h"
#include "runtime/files.h"
#include "settings/save_settings.h"
#include "settings/write_password_file.h"
#include "tests/support/test_support.h"

namespace {

bool g_watching = false;
std::vector<std::string> g_calls;

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string pathOfDescriptor(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The calls while watching, from the start of the watch.
std::vector<std::string> watch(const std::function<void()>& work) {
  g_calls.clear();
  g_watching = true;
  work();
  g_watching = false;
  return g_calls;
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (g_watching) g_calls.push_back("fsync " + nameOf(pathOfDescriptor(fd)));
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  if (g_watching) g_calls.push_back("rename " + nameOf(from) + " " + nameOf(to));
  return next(from, to);
}

namespace {

TEST(SaveFlush, EveryNewFileIsOnTheDiskBeforeAnyReplaces) {
  qptest::TempFolder dir;
  ASSERT_TRUE(rt::createFolder(dir.file("inc")));
  ASSERT_TRUE(rt::writeFile(dir.file("Guest.ini"), rt::toBytes("[config]\r\n网吧名字=星光网吧\r\n")));
  ASSERT_TRUE(rt::writeFile(dir.file("inc") + "/config.db", common::encryptPasswordFile(rt::toBytes("old"))));
  settings::SaveRequest request;
  request.programFolder = dir.path();
  request.values = {{"config", "网吧名字", "月光网吧"}};
  request.sealedPassword = common::encryptPasswordFile(rt::toBytes("new-code"));
  request.otherIncFiles = {{"notify.db", common::encryptPasswordFile(rt::toBytes("https://robot.example/|\r\n"))}};
  const std::vector<std::string> calls = watch([&] { EXPECT_EQ(settings::saveSettings(request).message, ""); });
  EXPECT_EQ(calls, (std::vector<std::string>{"fsync Guest.ini.saving", "fsync config.db.tmp", "fsync notify.db.tmp",
                                             "rename Guest.ini.saving Guest.ini", "rename config.db.tmp config.db",
                                             "rename notify.db.tmp notify.db"}));
}

// pwdseal's save and the robots' file (notify's writeRobotFile) go the same way.
TEST(SaveFlush, ASealedFileIsOnTheDiskBeforeItReplaces) {
  qptest::TempFolder dir;
  const std::vector<std::string> password = watch([&] {
    EXPECT_EQ(settings::writePasswordFile(dir.path(), common::encryptPasswordFile(rt::toBytes("code"))), "");
  });
  EXPECT_EQ(password, (std::vector<std::string>{"fsync config.db.tmp", "rename config.db.tmp config.db"}));
  const std::vector<std::string> robots = watch([&] {
    EXPECT_EQ(common::writeSealedFile(dir.path(), "notify.db", common::encryptPasswordFile(rt::toBytes("x|\r\n"))), "");
  });
  EXPECT_EQ(robots, (std::vector<std::string>{"fsync notify.db.tmp", "rename notify.db.tmp notify.db"}));
}

}  // namespace
