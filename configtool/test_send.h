// 测试发送: the settings check of msgboard.exe /check send, run from the
// settings window on a worker thread on the values in the window, saved or
// not (the report says which), its report shown as it grows in a window of
// its own and then written to the send log like /check's.
#pragma once
#include "runtime/text.h"
#include "settings/setting_values.h"

namespace configtool {

// The settings window's values as they stand (its window thread).
struct WindowSnapshot {
  settings::SettingValues values;  // Guest.ini's with the window's in their place
  bool unsaved = false;            // they, or a typed password, differ from the files
  rt::Bytes sealedPassword;        // a password typed in the box, sealed; empty when the box is untouched
};
WindowSnapshot windowSnapshot();
// Puts a line on the settings window's status line (any thread).
void reportStatus(const rt::Text& line);

bool testSendRunning();
// Starts the check for the program in programFolder (the window thread).
void startTestSend(const rt::Text& programFolder);

}  // namespace configtool
