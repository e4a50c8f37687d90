// Two copies of msgboard writing the send log at the same time (one finishing
// its robots behind a closed window, the next guest's): two processes append
// records at once, with and without rolls, and every record stays whole.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "sendlog/send_log.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kRecords = 150;

// The records of a log's text, each from its "---- " line on.
std::vector<std::string> recordsOf(const std::string& text) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find("\r\n---- ", at);
    next = next == std::string::npos ? text.size() : next + 2;
    records.push_back(text.substr(at, next - at));
    at = next;
  }
  return records;
}

// A log file's text after its byte order mark, which it holds once, at its
// start, however many wrote it at the same time.
std::string textOfLog(const std::string& path) {
  const std::string text = rt::textOfBytes(rt::readFile(path));
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(text.compare(0, mark.size(), mark), 0) << path;
  EXPECT_EQ(text.find(mark, 1), std::string::npos) << path;
  return text.compare(0, mark.size(), mark) == 0 ? text.substr(mark.size()) : text;
}

// True when the record is exactly what a writer appends for its id.
bool whole(const std::string& record, std::string* id) {
  const std::size_t end = record.find(" ----\r\n");
  if (record.compare(0, 5, "---- ") != 0 || end == std::string::npos) return false;
  *id = record.substr(5, end - 5);
  std::string expected = "---- " + *id + " ----\r\n";
  for (int line = 1; line <= 30; ++line)
    expected += "  " + *id + " line " + std::to_string(line) + " of the record, as long as a log line is\r\n";
  return record == expected;
}

// Starts two writers on the folder's log at the same moment and waits for both.
void writeTogether(const std::string& folder, long long cap) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, L"Local\\QuillpostSendLogTest.go");
  ASSERT_NE(go, nullptr);
  ResetEvent(go);
  std::vector<std::unique_ptr<qptest::ChildProcess>> writers;
  for (const char* tag : {"first", "second"}) {
    writers.push_back(std::make_unique<qptest::ChildProcess>());
    ASSERT_TRUE(writers.back()->start(qptest::binDir() + "\\sendlog_writer.exe",
                                      {folder, tag, std::to_string(kRecords), std::to_string(cap)}));
  }
  SetEvent(go);
  for (auto& writer : writers) EXPECT_EQ(writer->waitForExit(120000), std::optional<int>(0));
  CloseHandle(go);
}

}  // namespace

TEST(SendLogWriters, TwoProcessesAppendingAtOnceLeaveEveryRecordWholeAndInItsOrder) {
  qptest::TempFolder dir;
  const std::string folder = dir.file("inc");
  ASSERT_TRUE(rt::createFolder(folder));
  writeTogether(folder, 64LL * 1024 * 1024);
  const std::string log = folder + "\\" + sendlog::kSendLogName;
  const std::vector<std::string> records = recordsOf(textOfLog(log));
  EXPECT_EQ(records.size(), 2u * kRecords);
  std::map<std::string, int> last;  // writer -> its last number seen
  for (const std::string& record : records) {
    std::string id;
    ASSERT_TRUE(whole(record, &id)) << record;
    const std::string tag = id.substr(0, id.find(' '));
    const int n = std::stoi(id.substr(id.find(' ') + 1));
    EXPECT_EQ(n, last[tag] + 1) << id;
    last[tag] = n;
  }
  EXPECT_EQ(last["first"], kRecords);
  EXPECT_EQ(last["second"], kRecords);
}

TEST(SendLogWriters, TwoProcessesRollingTheLogAtOnceLeaveWholeRecordsAndNoGap) {
  qptest::TempFolder dir;
  const std::string folder = dir.file("inc");
  ASSERT_TRUE(rt::createFolder(folder));
  // About twenty records a file: many rolls while both write.
  const long long cap = 64 * 1024;
  writeTogether(folder, cap);
  const std::string log = folder + "\\" + sendlog::kSendLogName;
  // The older file, then the current one: one stretch of the writing, every
  // record whole, each writer's numbers without a gap (a roll that met
  // another would have dropped a file's worth), the stretch ending with the
  // last record written.
  std::map<std::string, int> last;
  std::size_t count = 0;
  int lastNumber = 0;
  for (const std::string& path : {log + ".1", log}) {
    const std::string text = textOfLog(path);
    EXPECT_LE(static_cast<long long>(text.size()) + 3, cap) << path;
    for (const std::string& record : recordsOf(text)) {
      std::string id;
      ASSERT_TRUE(whole(record, &id)) << path << ":\n" << record;
      const std::string tag = id.substr(0, id.find(' '));
      const int n = std::stoi(id.substr(id.find(' ') + 1));
      if (last.count(tag)) EXPECT_EQ(n, last[tag] + 1) << id;
      last[tag] = n;
      lastNumber = n;
      ++count;
    }
  }
  EXPECT_EQ(lastNumber, kRecords);
  EXPECT_GT(count, 20u);
}
