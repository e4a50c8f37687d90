// The operator's settings check (msgboard.exe /check, /check send, and
// 测试发送 of the settings program): Guest.ini and inc\config.db read exactly
// as the guest window reads them (or the settings window's values), judged by
// the rules of value_rules.h, then the mail server tried step by step with
// those settings, and with a test message when asked. Each step is passed or
// failed; a failed one carries the exact words of the server or the TLS layer
// and one plain-Chinese hint.
//
// Nothing is written: not lastTime, not the log (the caller logs the report).
#pragma once
#include <utility>
#include <vector>

#include "mail/mail_report.h"
#include "runtime/text.h"
#include "settings/guest_config.h"
#include "settings/setting_values.h"

namespace settings {

struct CheckStep {
  enum class State { Passed, Failed, Skipped, Note };
  State state = State::Note;
  rt::Text title;
  rt::Text detail;  // what was found; lines separated by CR LF
  rt::Text hint;    // a failed step: what to do, in plain Chinese
};

class SettingsCheck {
 public:
  // seat and time go into the test message.
  SettingsCheck(const rt::Text& programFolder, bool sendTestMessage, const rt::Text& seat, const rt::Text& time);
  // Wipes the sealed password it holds (a typed one, or inc\config.db's).
  ~SettingsCheck();
  SettingsCheck(const SettingsCheck&) = delete;
  SettingsCheck& operator=(const SettingsCheck&) = delete;

  // For 测试发送 of the settings window, before checkFiles: the window's
  // values in place of Guest.ini's (unsaved: they differ from the files; the
  // report says which), and a password typed there, sealed, in place of
  // inc\config.db's (empty: the file's).
  void useWindowValues(const SettingValues& values, bool unsaved, const rt::Bytes& typedSealedPassword);

  // Guest.ini (found, encoding, every key's value, values that will not
  // work), inc\config.db, caFile and inc\cacert.pem, the TLS libraries: every
  // finding of judgeSettings, in its order.
  void checkFiles();
  // Name look-up, TCP connection, TLS, greeting, EHLO and login with the
  // settings, then the sender and every recipient (MAIL FROM, RCPT TO; then
  // RSET); with sendTestMessage the test message to the recipients instead
  // (with isSendimg=1 carrying a screenshot, as a guest's does) and the
  // server's final reply. Skipped when the settings name no server to try or
  // the TLS libraries cannot be used.
  void checkServer();

  const std::vector<CheckStep>& steps() const { return steps_; }
  // The steps as the send log gets them: the password's length, which the
  // operator sees, is left out.
  std::vector<CheckStep> stepsForLog() const;
  // True when no step failed or was left out.
  bool passed() const;
  const GuestConfig& settings() const { return settings_; }

 private:
  void add(CheckStep::State state, const rt::Text& title, const rt::Text& detail, const rt::Text& hint = rt::Text());
  // Every key as the values hold it, and the password's state.
  void addValues(const SettingValues& values, bool typedPassword, int passwordLength);
  void addConnectionSteps(const mail::SessionReport& report, bool connected);
  // The test message's steps, or (envelopeOnly) those of the envelope alone.
  void addMessageSteps(const mail::SessionReport& report, bool delivered, bool envelopeOnly);

  rt::Text folder_;
  bool send_;
  rt::Text seat_;
  rt::Text time_;
  bool window_ = false;  // the settings window's values (useWindowValues)
  SettingValues windowValues_;
  bool unsaved_ = false;
  rt::Bytes typedPassword_;  // sealed; handed to settings_ by checkFiles
  GuestConfig settings_;
  bool serverUsable_ = false;  // a server name and a port to try
  bool tlsUsable_ = false;     // the TLS libraries load
  std::vector<CheckStep> steps_;
  std::vector<std::pair<std::size_t, rt::Text>> loggedDetails_;  // step index, its detail for the log
};

// The connection's steps as the check reports them, from the look-up to the
// login, out of what connect did (connected: it logged in).
std::vector<CheckStep> connectionSteps(const mail::SessionReport& report, bool connected, const GuestConfig& settings);

// The title of the step for the TLS libraries: "加密库 libssl-3.dll、libcrypto-3.dll" on Windows.
rt::Text tlsLibrariesStep();

// The test message's subject: "Quillpost 设置检查 " + seat + " " + time.
rt::Text testMessageSubject(const rt::Text& seat, const rt::Text& time);

}  // namespace settings
