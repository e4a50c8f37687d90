// The records of the operator's send log (send_log.h): what a send attempt,
// a refusal by the rate limit and a settings check did, as text with CR LF
// line ends, one record a block that starts with a "----" line.
//
// Nothing of the guest goes in: not the name, the contact or the message,
// nor the mail's subject or body, not even where a server's reply quotes them
// (blankOutGuestTexts). Nothing secret either: the session report holds
// neither the password nor the AUTH lines.
#pragma once
#include <vector>

#include "mail/mail_report.h"
#include "runtime/text.h"

namespace sendlog {

// The first line of every record: time, what, seat and the product version.
rt::Text logRecordHeading(const rt::Text& time, const char* what, const rt::Text& seat);

// One attempt, from the connection to the write of lastTime.
struct SendAttemptEntry {
  rt::Text time;  // local time the attempt began, "2019-05-01 14:03:09"
  rt::Text seat;  // the computer name
  bool useSsl = true;
  // The TLS libraries could not be used (mail::ossl::unavailableLibraries):
  // which and why; no session was made then.
  rt::Text tlsLibraryProblem;
  const mail::SessionReport* session = nullptr;  // what connect and sendMail did
  long long attachmentBytes = -1;  // the screenshot's size; -1 when none was asked for
  rt::Text robotLines;             // the group robots' lines (robot_notices.h); "" when none are set
  rt::Text resultTitle;            // the prompt's title as the guest saw it
  rt::Text resultReason;           // what followed "原因：" in the prompt; "" after a success
  long long elapsedMilliseconds = 0;
  bool lastTimeWritten = true;
  rt::Text lastTimeError;  // the system's words when it was not written
};
rt::Text formatSendAttempt(const SendAttemptEntry& entry);

// The robots' part of an attempt whose record was written while they still
// posted (the window was closed and the next guest may use the program
// meanwhile, so the record did not wait for them): a record of its own,
// written when they have ended, that names the attempt it belongs to by its
// time and seat; robotLines as SendAttemptEntry's, elapsed from the
// attempt's start.
struct LateRobotsEntry {
  rt::Text time;         // now
  rt::Text seat;
  rt::Text attemptTime;  // SendAttemptEntry::time of the attempt
  rt::Text robotLines;
  long long elapsedMilliseconds = 0;
};
rt::Text formatLateRobots(const LateRobotsEntry& entry);

// A press of the send button that the rate limit held back.
struct RateLimitEntry {
  rt::Text time;
  rt::Text seat;
  long long waitSeconds = 0;  // what the guest was told
  int intervalSeconds = 0;
  rt::Text lastTime;  // as Guest.ini holds it
};
rt::Text formatRateLimit(const RateLimitEntry& entry);

// A start of the guest window whose Guest.ini could not be read (another
// program held it longer than the wait, say): the file, the system's words,
// the wait, and what that means for the session.
rt::Text formatUnreadableSettings(const rt::Text& time, const rt::Text& seat, const rt::Text& iniPath,
                                  const rt::Text& error, long long waitedMilliseconds);

// A settings check: its whole report (check_report.h) under a heading.
rt::Text formatCheckRecord(const rt::Text& time, const rt::Text& seat, const rt::Text& report);

// What the mail session did, line by line (each line starts with the
// indent and ends with CR LF): server, addresses, connection, TLS and
// certificate, every SMTP step with its reply, refused recipients, the
// failure. Shared by the send records and the settings check.
rt::Text formatSessionReport(const mail::SessionReport& report, const rt::Text& indent);

// An SMTP step as the log names it: the protocol's command word, "（问候）"
// for the greeting, "（账号）" and "（密码）" for the two AUTH LOGIN lines.
rt::Text smtpStepWords(const rt::Text& command);

// A server's reply may quote the message it refuses (its subject, a line of
// its body). Every copy of the guest's texts (the name, the contact, the
// message and the subject made of them) in the text becomes "***": each text
// whole and line by line, in UTF-8 and in GBK (as a GBK mail carries them),
// and every encoded word
// (RFC 2047: the form in which the subject travels). Pieces shorter than 3
// bytes are left: they tell nothing of the guest and would blank reply codes.
rt::Text withoutGuestTexts(const rt::Text& text, const std::vector<rt::Text>& guestTexts);
// The same for every text of the report that a server wrote or that quotes it:
// the replies' first lines, the refused recipients' replies, the failure's
// reason and reply, the plain-text answer.
void blankOutGuestTexts(mail::SessionReport& report, const std::vector<rt::Text>& guestTexts);

// The text with each line end made CR LF and every line after the first
// indented; trailing line ends dropped.
rt::Text indentedLines(const rt::Text& text, const rt::Text& indent);

// A server's words may hold line breaks and other control characters of
// their own: as the log and the check's report show them, none of them can
// start a line (and so forge a record or a result), every one is written out
// ("\r\n", "\x1b": rt::escapedControls). An SMTP reply keeps one line per
// reply line, each of which starts with the reply's code ("550-...", "550
// ..."); any other line break in it is written out. No trailing line end.
rt::Text loggedReply(const rt::Text& reply);
// The report with every text a server wrote or that quotes it made so: the
// replies (loggedReply), their first lines, the plain-text answer, the
// certificate's names and the refusal, the failure's reason.
mail::SessionReport loggedReport(const mail::SessionReport& report);

}  // namespace sendlog
