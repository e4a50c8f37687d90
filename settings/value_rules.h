// The rules for msgboard's settings, with the words the operator reads when
// one is not met: Guest.ini's values as the guest window takes them, the
// password file, the certificate files and the TLS libraries. The settings
// check (msgboard.exe /check, and 测试发送 of the settings program) reports
// every finding as a step; the settings window names the failed ones as the
// operator types. Both get them from judgeSettings, so for the same values
// both say the same.
#pragma once
#include <vector>

#include "runtime/text.h"
#include "settings/setting_values.h"

namespace settings {

// A rule's finding about one value: good, or not, with what was found and,
// when not, one plain-Chinese hint.
struct ValueVerdict {
  bool good = true;
  rt::Text detail;
  rt::Text hint;
};

// The most characters a mailbox address may have.
constexpr int kLongestAddress = 254;

// 发件邮箱: filled in, one mailbox address, at most kLongestAddress characters.
ValueVerdict senderVerdict(const rt::Text& sender);
// SMTP邮件服务器: filled in.
ValueVerdict serverVerdict(const rt::Text& server);
// 发件邮箱端口: digits only, 1 to 65535.
ValueVerdict portVerdict(const rt::Text& port);
// 收件邮箱 ("|"-separated): at least one address, each a mailbox address.
ValueVerdict recipientsVerdict(const rt::Text& recipients);
// 留言间隔: empty, or a whole number of seconds (a minus sign allowed: no
// limit, as 0), at most a day; the detail says what it means for the guests.
ValueVerdict intervalVerdict(const rt::Text& interval);
// ssl: any value goes (only "1" is on); the detail says what the program does.
ValueVerdict sslVerdict(const rt::Text& ssl);
// caFile: empty, or a file (path resolved as the programs resolve it) that
// holds at least one PEM certificate.
ValueVerdict trustFileVerdict(const rt::Text& value, const rt::Text& resolvedPath);
// [网吧Q群] url: empty, or an address the guest window hands to the browser
// (common::webAddressToOpen).
ValueVerdict groupAddressVerdict(const rt::Text& url);

// The recipients of Guest.ini's "|"-separated list as the mail session takes
// them (";"-separated); semicolons typed by the operator (ASCII or
// full-width) are dropped first.
rt::Text recipientList(const rt::Text& value);

// True for a port text that the programs can use.
bool isUsablePort(const rt::Text& port);

// The longest send interval that does not lock guests out: a day.
constexpr long long kLongestInterval = 24 * 60 * 60;

// ---- the folder's files ----

// What the program folder holds besides Guest.ini, as the rules need it.
struct FolderState {
  rt::Text programFolder;
  // inc\config.db
  bool passwordFileFound = false;
  rt::Text passwordFileError;  // found but not read: the system's words
  long long passwordFileBytes = 0;
  int passwordLength = 0;      // characters of the password it opens to; 0: none
  // inc\cacert.pem: its certificates, -1 when it is missing
  int rootCertificates = -1;
  // libssl-3.dll and libcrypto-3.dll (mail::ossl::unavailableLibraries): "" when usable
  rt::Text tlsLibraryProblem;
};

// Reads them now. The password is opened only to count its characters and
// wiped at once.
FolderState readFolderState(const rt::Text& programFolder);

// ---- every rule at once ----

// What the rules are applied to.
struct SettingsUnderCheck {
  SettingValues values;  // Guest.ini's, or the settings window's
  rt::Text iniPath;
  FolderState folder;
  // The settings window's values, saved or not, in place of Guest.ini's: a
  // missing Guest.ini is then no fault (saving makes it from the sample).
  bool fromWindow = false;
  bool unsaved = false;          // they differ from what the files hold
  int typedPasswordLength = -1;  // a password typed in the window and not saved: its length; -1: none
};

struct Finding {
  enum class Kind { Passed, Failed, Note };
  Kind kind = Kind::Passed;
  rt::Text title;   // the check's step: a Guest.ini key, or a file
  rt::Text key;     // the Guest.ini key it judges; "" for a file
  rt::Text detail;  // what was found; lines separated by CR LF
  rt::Text hint;    // a failed one: what to do
  // What the send log gets in place of detail when that shows the
  // password's length; "" when detail goes as it is.
  rt::Text loggedDetail;
};

// Step titles of the files.
extern const char* const kIniTitle;           // "Guest.ini"
extern const char* const kPasswordFileTitle;  // "密码文件 inc\config.db"
extern const char* const kRootBundleTitle;    // "根证书 inc\cacert.pem"
// "加密库 libssl-3.dll、libcrypto-3.dll" on Windows.
rt::Text tlsLibrariesTitle();

// Every finding, in the order of the check's report: Guest.ini, 发件邮箱,
// SMTP邮件服务器, 发件邮箱端口, 收件邮箱, 留言间隔, ssl, the group address,
// the password file, caFile, inc\cacert.pem, the TLS libraries.
std::vector<Finding> judgeSettings(const SettingsUnderCheck& input);

}  // namespace settings
