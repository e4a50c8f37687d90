// qpconfig.exe's window: every setting of Guest.ini, the mailbox password
// and the group robots in one place, checked as the operator types, the
// sending server found from the mailbox, saved in one step, and 测试发送.
#pragma once
#include "runtime/form.h"
#include "runtime/text.h"
#include "settings/setting_values.h"

namespace configtool {

constexpr rt::UnitId kSettingsWindow = rt::kMainWindowId;

// Inputs, in the order of Guest.ini.sample.
constexpr rt::UnitId kTitleEdit = 0x16030001;
constexpr rt::UnitId kCafeEdit = 0x16030002;
constexpr rt::UnitId kSenderEdit = 0x16030003;
constexpr rt::UnitId kServerEdit = 0x16030004;
constexpr rt::UnitId kPortEdit = 0x16030005;
constexpr rt::UnitId kRecipientsEdit = 0x16030006;
constexpr rt::UnitId kEncryptionCombo = 0x16030007;
constexpr rt::UnitId kTrustFileEdit = 0x16030008;
constexpr rt::UnitId kScreenshotCheck = 0x16030009;
constexpr rt::UnitId kTypesEdit = 0x1603000A;
constexpr rt::UnitId kIntervalEdit = 0x1603000B;
constexpr rt::UnitId kAnnouncementEdit = 0x1603000C;
constexpr rt::UnitId kSuccessEdit = 0x1603000D;
constexpr rt::UnitId kFailureEdit = 0x1603000E;
constexpr rt::UnitId kGroupTitleEdit = 0x1603000F;
constexpr rt::UnitId kGroupUrlEdit = 0x16030010;
constexpr rt::UnitId kPasswordEdit = 0x16030011;
// The group robots (inc\notify.db): a row each of webhook address and secret.
constexpr int kRobotRows = 3;
constexpr rt::UnitId kRobotAddressEdit1 = 0x16030012;
constexpr rt::UnitId kRobotAddressEdit2 = 0x16030013;
constexpr rt::UnitId kRobotAddressEdit3 = 0x16030014;
constexpr rt::UnitId kRobotSecretEdit1 = 0x16030015;
constexpr rt::UnitId kRobotSecretEdit2 = 0x16030016;
constexpr rt::UnitId kRobotSecretEdit3 = 0x16030017;

// Buttons and what the window says.
constexpr rt::UnitId kDetectButton = 0x16030020;
constexpr rt::UnitId kTestButton = 0x16030021;
constexpr rt::UnitId kSaveButton = 0x16030022;
constexpr rt::UnitId kCloseButton = 0x16030023;
constexpr rt::UnitId kRobotTestButton1 = 0x16030024;  // 测试 of each robot row
constexpr rt::UnitId kRobotTestButton2 = 0x16030025;
constexpr rt::UnitId kRobotTestButton3 = 0x16030026;
constexpr rt::UnitId kPasswordState = 0x16030030;  // "已保存" / "未保存"
constexpr rt::UnitId kProviderNote = 0x16030031;   // the provider's note on SMTP and the authorisation code
constexpr rt::UnitId kPurposeLabel = 0x16030032;   // what the focused input is for
constexpr rt::UnitId kVerdictLabel = 0x16030033;   // what is wrong with it, and the hint
constexpr rt::UnitId kStatusLabel = 0x16030034;    // detection, progress of 测试发送, what is left to correct

// The 测试发送 report window.
constexpr rt::UnitId kReportWindow = 0x52010003;
constexpr rt::UnitId kReportEdit = 0x16030040;
constexpr rt::UnitId kReportCopyButton = 0x16030041;
constexpr rt::UnitId kReportCloseButton = 0x16030042;

// Window titles.
extern const char* const kSettingsTitle;
extern const char* const kReportTitle;

// Runs the program until its windows are closed; the exit code.
int runSettingsProgram();

// The window's values as they stand, for 测试发送 (the window thread).
struct WindowSnapshot {
  settings::SettingValues values;  // Guest.ini's with the window's in their place
  bool unsaved = false;            // they, or a typed password, are not what the files hold
  rt::Bytes sealedPassword;        // a password typed in the box, sealed; empty when the box is untouched
};
WindowSnapshot windowSnapshot();
// Puts a line on the window's status line (any thread).
void reportStatus(const rt::Text& line);

}  // namespace configtool
