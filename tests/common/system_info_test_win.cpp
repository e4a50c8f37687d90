#include <gtest/gtest.h>

#include <windows.h>

#include "common/system_info.h"

TEST(SystemInfo, ProcessEnvironmentBlockAgreesWithTheReportedVersion) {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto getVersion = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(getVersion, nullptr);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_EQ(getVersion(&v), 0);
  const int expected = common::osNumberOfVersion(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
  std::printf("running on %lu.%lu.%lu: %s (%d)\n", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
              common::osName().c_str(), common::osNumber());
  EXPECT_EQ(common::osNumber(), expected);
  EXPECT_EQ(common::osName(), common::osNameOfNumber(expected));
  EXPECT_NE(common::osNumber(), 0) << "a current system should have a name";
}

TEST(SystemInfo, Wow64AgreesWithTheSystem) {
  BOOL wow64 = TRUE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(common::isWow64(), wow64 != FALSE);
}
