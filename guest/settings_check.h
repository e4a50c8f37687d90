// The operator's settings check (msgboard.exe /check, /check send): Guest.ini
// and inc\config.db read exactly as the guest window reads them, then the
// mail server tried step by step with those settings, and with a test
// message when asked. Each step is passed or failed; a failed one carries the
// exact words of the server or the TLS layer and one plain-Chinese hint.
//
// Nothing is written: not lastTime, not the log (the caller logs the report).
#pragma once
#include <vector>

#include "guest/settings.h"
#include "mail/mail_report.h"
#include "runtime/text.h"

namespace guest {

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

  // Guest.ini (found, encoding, every key's value, values that will not
  // work), inc\config.db, caFile and inc\cacert.pem.
  void checkFiles();
  // Name look-up, TCP connection, TLS, greeting, EHLO and login with the
  // settings, then the sender and every recipient (MAIL FROM, RCPT TO; then
  // RSET); with sendTestMessage the test message to the recipients instead and
  // the server's final reply. Skipped when the settings name no server to try.
  void checkServer();

  const std::vector<CheckStep>& steps() const { return steps_; }
  // True when no step failed or was left out.
  bool passed() const;
  const GuestConfig& settings() const { return settings_; }

 private:
  void add(CheckStep::State state, const rt::Text& title, const rt::Text& detail, const rt::Text& hint = rt::Text());
  void checkValues();
  void checkPasswordFile();
  void checkTrustFiles();
  void addConnectionSteps(const mail::SessionReport& report, bool connected);
  // The test message's steps, or (envelopeOnly) those of the envelope alone.
  void addMessageSteps(const mail::SessionReport& report, bool delivered, bool envelopeOnly);

  rt::Text folder_;
  bool send_;
  rt::Text seat_;
  rt::Text time_;
  GuestConfig settings_;
  bool serverUsable_ = false;  // a server name and a port to try
  std::vector<CheckStep> steps_;
};

// The connection's steps as the check reports them, from the look-up to the
// login, out of what connect did (connected: it logged in).
std::vector<CheckStep> connectionSteps(const mail::SessionReport& report, bool connected, const GuestConfig& settings);

// The test message's subject: "Quillpost 设置检查 " + seat + " " + time.
rt::Text testMessageSubject(const rt::Text& seat, const rt::Text& time);

}  // namespace guest
