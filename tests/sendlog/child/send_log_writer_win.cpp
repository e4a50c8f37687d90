// sendlog_writer FOLDER TAG COUNT CAP: appends COUNT records to FOLDER's send
// log as a copy of msgboard does (sendlog::appendToSendLog, the log capped at
// CAP bytes), each record "---- TAG n ----" and 30 lines naming TAG and n. It
// starts when the event named "Local\QuillpostSendLogTest.go" is set (at most
// 30 s after it starts), so that two writers go at the same time.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "sendlog/send_log.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string folder = argv[1], tag = argv[2];
  const int count = std::atoi(argv[3]);
  const long long cap = std::atoll(argv[4]);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, L"Local\\QuillpostSendLogTest.go");
  if (!go || WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 3;
  CloseHandle(go);
  for (int n = 1; n <= count; ++n) {
    const std::string id = tag + " " + std::to_string(n);
    std::string record = "---- " + id + " ----\r\n";
    for (int line = 1; line <= 30; ++line)
      record += "  " + id + " line " + std::to_string(line) + " of the record, as long as a log line is\r\n";
    if (sendlog::appendToSendLog(record, sendlog::SendLogPlaces{folder, ""}, cap).empty()) return 1;
  }
  return 0;
}
