// msgboard's settings as a record: the values of Guest.ini (setting_values.h)
// taken as the guest window takes them, and the mailbox password of
// inc\config.db, still sealed. The guest window, the settings check and the
// settings program's 测试发送 make it here, the same way.
#pragma once
#include <vector>

#include "runtime/text.h"
#include "settings/setting_values.h"

namespace settings {

struct GuestConfig {
  rt::Text iniPath;         // <program folder>\Guest.ini
  rt::Text backgroundPath;  // <program folder>\inc\bg.jpg
  rt::Text programTitle;
  rt::Text cafeName;
  rt::Text senderMailbox;
  rt::Text smtpServer;
  rt::Bytes sealedPassword;  // inc\config.db as it is: opened only for a login (senderPassword)
  int smtpPort = 0;
  rt::Text recipients;      // ";"-separated
  bool useSsl = false;
  bool attachScreenshot = false;
  rt::Text messageTypesText;
  std::vector<rt::Text> messageTypes;
  int sendIntervalSeconds = 0;
  rt::Text lastTime;
  rt::Text announcement;
  rt::Text successPrompt;
  rt::Text failurePrompt;
  rt::Text groupTitle;
  rt::Text groupUrl;
  rt::Text caFile;          // extra trusted CA (PEM) for the mail server; "" = none
  // Guest.ini is there but could not be read, even after waiting for a
  // program that held it: the system's words (every key then has its
  // default); "" otherwise.
  rt::Text iniReadError;
};

// <folder>/Guest.ini, <folder>/inc/config.db (separator of the platform).
rt::Text guestIniPath(const rt::Text& programFolder);
rt::Text passwordFilePath(const rt::Text& programFolder);

// The record of these values for the program in programFolder, with the
// password file's bytes. Every value rule of the guest window is here: a
// port and an interval are read like atoi, a switch is on for exactly "1",
// recipients are "|"-separated (semicolons dropped), a relative caFile is
// resolved against the folder.
GuestConfig guestConfig(const SettingValues& values, const rt::Text& programFolder, const rt::Bytes& sealedPassword);

// The settings of the program in programFolder: Guest.ini (readSettingValues,
// waiting for one held by another program) and inc\config.db. No window is
// touched. Missing files are no error: every key takes its default and the
// password is empty.
GuestConfig readSettings(const rt::Text& programFolder);

// The mailbox password of the settings, decrypted now: its GBK bytes, as the
// password file holds them and the login sends them (empty when there is none
// or it cannot be read). The caller wipes it (rt::wipeText) as soon as
// the login is done, so that no clear copy stays in memory.
rt::Text senderPassword(const GuestConfig& settings);

// Message types split at "|": an empty text gives none, empty middle entries
// are kept, a trailing empty one is dropped, characters stay whole.
std::vector<rt::Text> splitMessageTypes(const rt::Text& text);

}  // namespace settings
