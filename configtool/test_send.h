// 测试发送: the settings check of msgboard.exe /check send, run from the
// settings window on a worker thread on the values in the window, saved or
// not (the report says which), its report shown as it grows in a window of
// its own and then written to the send log like /check's.
#pragma once
#include "runtime/text.h"

namespace configtool {

bool testSendRunning();
// Starts the check for the program in programFolder (the window thread).
void startTestSend(const rt::Text& programFolder);

}  // namespace configtool
