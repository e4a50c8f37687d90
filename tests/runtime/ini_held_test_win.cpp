// A settings file that another program holds open without sharing it, as a
// copy tool or a sync client does for a moment: the reader waits for it, and
// says why when it could not read it in time.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/handle.h"
#include "runtime/ini.h"
#include "tests/support/test_support.h"

namespace {

// The file opened with no sharing at all, until released.
rt::FileHandle holdWithoutSharing(const std::string& path) {
  return rt::FileHandle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
}

}  // namespace

TEST(IniHeld, AReaderWaitsForAFileHeldForAMomentAndSaysWhyWhenItIsHeldLonger) {
  qptest::TempFolder dir;
  const std::string ini = dir.file("Guest.ini");
  ASSERT_TRUE(rt::writeFile(ini, rt::toBytes("[config]\r\n程序标题=星光网吧\r\n")));

  // Let go after 700 ms: read whole within a wait of 5 s.
  rt::FileHandle held = holdWithoutSharing(ini);
  ASSERT_TRUE(held);
  std::thread release([&] {
    Sleep(700);
    held.reset();
  });
  const long long start = rt::steadyMilliseconds();
  const rt::IniReader waited(ini, 5000);
  const long long took = rt::steadyMilliseconds() - start;
  release.join();
  EXPECT_EQ(waited.read("config", "程序标题"), "星光网吧");
  EXPECT_EQ(waited.readError(), "");
  EXPECT_GE(took, 600);
  EXPECT_LT(took, 5000);

  // Held for longer than the wait: the defaults, and the system's words.
  held = holdWithoutSharing(ini);
  ASSERT_TRUE(held);
  const rt::IniReader gaveUp(ini, 300);
  EXPECT_EQ(gaveUp.read("config", "程序标题", "无"), "无");
  EXPECT_NE(gaveUp.readError(), "");
  rt::Bytes bytes = rt::toBytes("x");
  rt::Text why;
  EXPECT_FALSE(rt::readIniBytes(ini, &bytes, &why, 0));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(why, gaveUp.readError());
  // Without a wait: one try.
  EXPECT_NE(rt::IniReader(ini).readError(), "");
  held.reset();
  EXPECT_EQ(rt::IniReader(ini).readError(), "");
}
