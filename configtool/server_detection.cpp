#include "configtool/server_detection.h"

#include <string>
#include <vector>

#include "runtime/address_lookup.h"
#include "runtime/bounded_call.h"
#include "runtime/mail_exchangers.h"

namespace configtool {
namespace {

rt::Text settingsText(const DetectedServer& d) {
  return d.server + " 端口 " + std::to_string(d.port) + "，" + encryptionName(d.useSsl);
}

DetectedServer fromProvider(const MailProvider& p, DetectedServer::Source source, const rt::Text& how) {
  DetectedServer d;
  d.source = source;
  d.provider = &p;
  if (p.needsOwnSignIn) {
    d.summary = how + p.name + "：只接受服务商自己的网页登录，本程序不能用它发信。";
    return d;
  }
  d.server = p.server;
  d.port = p.port;
  d.useSsl = p.useSsl;
  d.summary = how + p.name + " → " + settingsText(d);
  return d;
}

}  // namespace

const char* const kFillInByHand = "请照邮箱服务商的说明填写 SMTP 服务器和端口（待填写）。";

const char* encryptionName(bool useSsl) { return useSsl ? "SSL/TLS" : "STARTTLS"; }

DetectedServer detectFromTable(const rt::Text& mailbox) {
  const MailProvider* p = providerOfDomain(mailDomainOf(mailbox));
  if (!p) return DetectedServer();
  return fromProvider(*p, DetectedServer::Source::Table, "内置列表：");
}

DetectedServer detectByProbe(const rt::Text& domain, const ProbeOptions& probe, rt::Deadline deadline,
                             const DetectionProgress& progress) {
  const rt::Text host = probeHostOf(domain);
  rt::Text tried;
  for (const ProbeCandidate& c : probe.candidates)
    tried += (tried.empty() ? "" : "、") + std::to_string(c.port) + "（" + encryptionName(c.useSsl) + "）";
  progress("自动检测：正在试连 " + host + " 的 " + tried + " 端口……");
  const ProbeResult result = probeSmtpServer(host, probe, deadline);
  DetectedServer d;
  d.source = DetectedServer::Source::Probe;
  if (!result.found) {
    rt::Text why;
    for (const ProbeAttempt& a : result.attempts)
      why += (why.empty() ? "" : "；") + std::to_string(a.candidate.port) + "：" + a.outcome;
    d.reasons = "（自动检测：" + host + " 没有邮件服务问候：" + (why.empty() ? rt::Text("没有时间再试") : why) + "）";
    // What to do first: the reasons may run long.
    d.summary = kFillInByHand + d.reasons;
    return d;
  }
  d.server = host;
  d.port = result.kept.port;
  d.useSsl = result.kept.useSsl;
  d.summary = "自动检测：" + settingsText(d) + "（" + result.attempts.back().outcome + "）";
  return d;
}

DetectedServer detectOverNetwork(const rt::Text& domain, const ProbeOptions& probe, const DetectionBudget& budget,
                                 const DetectionProgress& progress) {
  const rt::Deadline end = rt::deadlineIn(budget.wholeMilliseconds);
  const rt::Deadline lookUpEnd = rt::earlier(end, rt::deadlineIn(budget.exchangerMilliseconds));
  progress("正在查询 " + domain + " 的邮件服务器（MX 记录）……");
  // The name 自动检测 would try is asked for while the MX records are: a DNS
  // server that does not answer costs one wait, not one for each question.
  const rt::Text host = probeHostOf(domain);
  const int firstPort = probe.candidates.empty() ? 465 : probe.candidates.front().port;
  // Its one bound is the wait below (the thread itself waits for no deadline).
  rt::StartedCall<rt::LookupResult> hostLookUp(
      [host, service = rt::toText(firstPort)] { return rt::lookUpAddressesNow(host, service); });
  const rt::MailExchangerResult mx = rt::lookUpMailExchangers(domain, lookUpEnd);
  rt::Text exchangersText, exchangersReason;
  if (mx.status == rt::MailExchangerStatus::Found) {
    std::vector<rt::Text> hosts;
    for (const rt::MailExchanger& e : mx.exchangers) hosts.push_back(e.host);
    if (const MailProvider* p = providerOfExchangers(hosts))
      return fromProvider(*p, DetectedServer::Source::Exchanger, domain + " 的邮件服务器是 " + hosts.front() + "：");
    exchangersText = domain + " 的邮件服务器 " + hosts.front() + " 不在内置列表中。";
    exchangersReason = "MX 记录是 " + hosts.front() + "，不在内置列表中";
  } else {
    exchangersText = "没有查到 " + domain + " 的 MX 记录（" + mx.reason + "）。";
    exchangersReason = "MX 记录：" + mx.reason;
  }
  rt::LookupResult found;
  const rt::BoundedCall call = hostLookUp.waitUntil(lookUpEnd, &found);
  const rt::LookupResult addresses = rt::lookUpEnded(call, std::move(found));
  DetectedServer d;
  if (call != rt::BoundedCall::NotStarted && addresses.status != rt::LookupStatus::Found) {
    // No server answers on a name without an address, nor on one the DNS
    // server did not answer for in time: no port to try (and no second wait).
    d.source = DetectedServer::Source::Probe;
    d.reasons = "（自动检测：没有查到 " + host + " 的地址：" + addresses.reason + "）";
  } else {
    d = detectByProbe(domain, probe, end, progress);
  }
  if (!d.server.empty()) {
    d.summary = exchangersText + d.summary;
    return d;
  }
  // The advice first, then what was tried.
  d.reasons = "（" + exchangersReason + "；" + d.reasons.substr(rt::Text("（").size());
  d.summary = "没有找到 " + domain + " 的发信服务器：" + kFillInByHand + d.reasons;
  return d;
}

}  // namespace configtool
