// The operator's send log: msgboard.log in inc\ beside the program, or in
// %LOCALAPPDATA%\Quillpost when inc\ cannot be written. Records (see
// send_log_record.h) are appended, UTF-8 with CR LF line ends, in a file that
// begins with a UTF-8 byte order mark (so that Notepad shows every character
// on any language setting). A file that would grow past the cap, or one that
// has no such mark (a GBK log of an earlier build), is first renamed to
// msgboard.log.1 (the one older file kept, replacing the last one) and a new
// one is begun: no file holds two encodings.
//
// Writing the log never fails a send: every failure here is only a result.
// Copies of the program that write at the same time take turns, each record
// whole (kSendLogLockName).
#pragma once
#include "runtime/text.h"

namespace sendlog {

constexpr long long kSendLogCap = 1024 * 1024;
constexpr const char kSendLogName[] = "msgboard.log";
// Appending and rolling are done under this machine-wide lock (rt::SystemLock):
// two copies of msgboard may write at the same time (one finishing its robots
// behind a closed window, the next guest's). Past the wait a record is
// written without it.
constexpr const char kSendLogLockName[] = "Quillpost.msgboard.log";
constexpr long kSendLogLockWaitMs = 5000;

struct SendLogPlaces {
  rt::Text folder;          // <program folder>\inc
  rt::Text fallbackFolder;  // %LOCALAPPDATA%\Quillpost; created when needed
};

// The places of this program.
SendLogPlaces sendLogPlaces();

// Appends the record to the log in the first place that takes it; the path
// of the file written, "" when neither could be written.
rt::Text appendToSendLog(const rt::Text& record, const SendLogPlaces& places = sendLogPlaces(),
                         long long cap = kSendLogCap);

// One log file: rolled first when the record would take it past the cap.
bool appendToLogFile(const rt::Text& path, const rt::Text& record, long long cap = kSendLogCap);

}  // namespace sendlog
