// A program folder without libcurl.dll: the robots report it, as a value,
// and the program goes on (the OpenSSL DLLs of the mail are there).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "notify/robot_posting.h"
#include "notify/robot_report.h"
#include "runtime/files.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

const char* const kChildVariable = "QP_ROBOT_LIBRARY_CHILD";

std::string variable(const char* name) {
  char value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

}  // namespace

TEST(RobotLibrary, AFolderWithoutLibcurlReportsItAndGoesOn) {
  const std::string report = variable(kChildVariable);
  if (!report.empty()) {
    // The child, run from a folder that holds no libcurl.dll.
    notify::Notice n;
    n.message = "x";
    const std::vector<notify::RobotResult> results = notify::postNotice(
        {{"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k", ""},
         {"https://oapi.dingtalk.com/robot/send?access_token=t", "SECx"}},
        n, {}, rt::deadlineIn(10000));
    std::ofstream out(report, std::ios::binary);
    for (const notify::RobotResult& r : results)
      out << static_cast<int>(r.failure) << " " << r.detail << "\n" << notify::robotHint(r) << "\n";
    return;
  }
  qptest::TempFolder folder, reports;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  ASSERT_TRUE(CopyFileA(self, folder.file("notify_tests.exe").c_str(), FALSE));
  for (const char* dll : {"libssl-3.dll", "libcrypto-3.dll"})
    ASSERT_TRUE(CopyFileA((qptest::binDir() + "\\" + dll).c_str(), folder.file(dll).c_str(), FALSE)) << dll;
  ASSERT_TRUE(rt::fileExists(qptest::binDir() + "\\libcurl.dll"));  // the build's folder has it; this one not
  const std::string file = reports.file("report.txt");
  SetEnvironmentVariableA(kChildVariable, file.c_str());
  qptest::ChildProcess child;
  const bool started = child.start(folder.file("notify_tests.exe"),
                                   {"--gtest_filter=RobotLibrary.AFolderWithoutLibcurlReportsItAndGoesOn"}, folder.path());
  SetEnvironmentVariableA(kChildVariable, nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(child.waitForExit(60000), std::optional<int>(0));
  std::ifstream in(file, std::ios::binary);
  std::string line;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind(std::to_string(static_cast<int>(notify::PostFailure::NoLibrary)) + " ", 0), 0u) << line;
    EXPECT_NE(line.find("libcurl.dll"), std::string::npos) << line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("libcurl.dll"), std::string::npos) << line;
  }
}
