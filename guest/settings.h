// msgboard's settings: the record, how Guest.ini beside the program and the
// mailbox password of inc\config.db are read into it, the process-wide copy
// of it, and loadConfiguration, which puts the visible values on the main
// window. Texts are GBK.
#pragma once
#include <vector>

#include "runtime/text.h"

namespace guest {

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

// How long the settings wait for a Guest.ini that another program holds open
// without sharing it (a copy tool, a sync client) before they take the defaults.
constexpr long long kHeldSettingsWaitMs = 5000;

// ---- reading ----

// One profile read of a text (10240-byte buffer; blanks around the value dropped).
rt::Text readIniText(const rt::Text& file, const rt::Text& section, const rt::Text& key,
                     const rt::Text& defaultValue);

// The settings of the program in programFolder: <folder>/Guest.ini and
// <folder>/inc/config.db (separator of the platform). Every value rule is
// here; no window is touched. Missing files are no error: every key takes its
// default and the password is empty. A Guest.ini held by another program is
// waited for (kHeldSettingsWaitMs); one that still cannot be read gives the
// defaults and iniReadError.
GuestConfig readSettings(const rt::Text& programFolder);

// The mailbox password of the settings, decrypted now (empty when there is
// none or it cannot be read). The caller wipes it (rt::wipeText) as soon as
// the login is done, so that no clear copy stays in memory.
rt::Text senderPassword(const GuestConfig& settings);

// Message types split at "|": an empty text gives none, empty middle entries
// are kept, a trailing empty one is dropped, double-byte characters stay whole.
std::vector<rt::Text> splitMessageTypes(const rt::Text& text);

// ---- the process-wide record ----

// Empty until loadConfiguration has run on the window thread; the send worker
// reads it afterwards and replaces lastTime.
GuestConfig& config();
// For the send worker: a copy of the record, and the new lastTime, each under
// the lock that clearConfig also takes.
GuestConfig configCopy();
void storeLastTime(const rt::Text& lastTime);
// Empties the record and frees its texts (program start and exit routine).
void clearConfig();

#ifdef _WIN32
// readSettings for the program's own folder -> config(); then the title
// (label and window), the message types in the combo box with the first one
// selected, the announcement and the group label. A Guest.ini that could not
// be read is written to the send log. Runs once, on the window thread, from
// the main window's created event.
void loadConfiguration();
#endif

}  // namespace guest
