// 测试发送: the settings check of msgboard.exe /check send, run from the
// settings window on a worker thread, its report shown as it grows in a
// window of its own and then written to the send log like /check's.
#pragma once
#include <map>

#include "runtime/text.h"

namespace configtool {

// The settings window's values as they stand (its window thread).
struct WindowSnapshot {
  std::map<rt::Text, rt::Text> values;  // by Guest.ini key
  bool unsaved = false;
  rt::Text typedPassword;  // "" when the box is untouched; the caller wipes it
};
WindowSnapshot windowSnapshot();
// Puts a line on the settings window's status line (any thread).
void reportStatus(const rt::Text& line);

bool testSendRunning();
// Starts the check for the program in programFolder (the window thread).
void startTestSend(const rt::Text& programFolder);

}  // namespace configtool
