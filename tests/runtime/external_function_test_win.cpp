// Where libraries loaded by name come from: a library planted beside the
// program or in its current folder under a system library's name is never
// loaded, neither for a function bound by name nor for a library that anything
// in the process loads by name once the program has started; the shipped
// libraries (OpenSSL's, libcurl) come from the program's folder only, and the
// system libraries libcurl imports from the system folder.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "runtime/files.h"
#include "tests/support/child_process.h"
#include "tests/support/planted_libraries.h"
#include "tests/support/test_support.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  return lower(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

}  // namespace

TEST(ExternalFunction, SystemLibrariesComeFromTheSystemFolderAndShippedOnesFromTheProgramFolder) {
  qptest::TempFolder program, current, reports;
  // Under a name of its own, which Wine's settings for the test can name.
  const std::string child = "bound_libraries_child.exe";
  ASSERT_TRUE(CopyFileA((qptest::binDir() + "\\runtime_child.exe").c_str(), program.file(child).c_str(), FALSE));
  for (const char* file : {"libssl-3.dll", "libcrypto-3.dll", "libcurl.dll"})
    ASSERT_TRUE(CopyFileA((qptest::binDir() + "\\" + file).c_str(), program.file(file).c_str(), FALSE)) << file;
  std::vector<std::string> lookAlikes = qptest::kPlantableLibraries;
  ASSERT_TRUE(qptest::plantLibraries(program.path(), lookAlikes));
  lookAlikes.insert(lookAlikes.end(), {"libssl-3.dll", "libcrypto-3.dll", "libcurl.dll"});
  ASSERT_TRUE(qptest::plantLibraries(current.path(), lookAlikes));

  const std::string report = reports.file("report.txt");
  {
    qptest::SearchLikeWindows search(child, lookAlikes);
    qptest::ChildProcess process;
    ASSERT_TRUE(process.start(program.file(child), {"bound-libraries", report}, current.path()));
    EXPECT_EQ(process.waitForExit(60000), std::optional<int>(0));
  }
  EXPECT_TRUE(qptest::plantedLibrariesRun(program.path()).empty());
  EXPECT_TRUE(qptest::plantedLibrariesRun(current.path()).empty());

  std::map<std::string, std::string> from;  // function -> file
  std::istringstream lines(rt::textOfBytes(rt::readFile(report)));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) from[line.substr(0, space)] = line.substr(space + 1);
  }
  char system[MAX_PATH];
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const struct {
    const char* function;
    std::string folder;
  } expected[] = {{"GdiplusStartup", lower(system)},    {"LoadLibraryA", lower(system)},
                  {"CryptBinaryToStringA", lower(system)}, {"SetWindowSubclass", lower(system)},
                  {"WNetGetConnectionA", lower(system)},   {"GetComputerNameA", lower(system)},
                  {"SSL_new", lower(program.path())},      {"BIO_new", lower(program.path())},
                  {"curl_easy_init", lower(program.path())}, {"imported:bcrypt.dll", lower(system)},
                  {"imported:crypt32.dll", lower(system)}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.function);
    ASSERT_TRUE(from.count(e.function));
    EXPECT_EQ(folderOf(from[e.function]), e.folder) << from[e.function];
  }
}
