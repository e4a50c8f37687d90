// How the settings window finds the sending server for a mailbox: the
// built-in table by the address's domain first; for a domain not in it, the
// domain's MX records (a company domain on a known provider gets that
// provider's settings); otherwise "自动检测" (server_probe.h).
#pragma once
#include <functional>

#include "configtool/mail_providers.h"
#include "configtool/server_probe.h"
#include "runtime/deadline.h"
#include "runtime/text.h"

namespace configtool {

struct DetectedServer {
  enum class Source { None, Table, Exchanger, Probe };
  Source source = Source::None;
  const MailProvider* provider = nullptr;  // Table and Exchanger
  rt::Text server;                          // "" when nothing was found (or the provider cannot be used)
  int port = 0;
  bool useSsl = true;
  rt::Text summary;                         // one line for the operator: what was found, or what to do and why
  rt::Text reasons;                         // nothing found: what was tried, in brackets
};

// What a summary that found nothing tells the operator to do.
extern const char* const kFillInByHand;

// "SSL/TLS" or "STARTTLS".
const char* encryptionName(bool useSsl);

// The table alone, by the mailbox's domain (no network).
DetectedServer detectFromTable(const rt::Text& mailbox);

using DetectionProgress = std::function<void(const rt::Text& line)>;

struct DetectionBudget {
  long long wholeMilliseconds = 60000;  // the send's budget
  long long exchangerMilliseconds = 10000;  // of it, the MX look-up
};

// For a domain not in the table: its MX records, then, when they name no
// known provider, 自动检测 on smtp.<domain>. progress gets a line before each
// step (it runs on the caller's thread).
DetectedServer detectOverNetwork(const rt::Text& domain, const ProbeOptions& probe, const DetectionBudget& budget,
                                 const DetectionProgress& progress);

// 自动检测 alone, for a domain (the MX records left out).
DetectedServer detectByProbe(const rt::Text& domain, const ProbeOptions& probe, rt::Deadline deadline,
                             const DetectionProgress& progress);

}  // namespace configtool
