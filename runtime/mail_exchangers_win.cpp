#include <windows.h>
#include <windns.h>

#include "runtime/external_function.h"
#include "runtime/mail_exchangers.h"
#include "runtime/system_error_text.h"

namespace rt {
namespace {

// dnsapi.dll is bound by name at the first query, like the other system
// libraries that only some runs need.
const ExternalFunction<DNS_STATUS(WINAPI*)(PCSTR, WORD, DWORD, PVOID, PDNS_RECORD*, PVOID*)> dnsQuery{
    "dnsapi.dll", "DnsQuery_A"};
const ExternalFunction<VOID(WINAPI*)(PVOID, DNS_FREE_TYPE)> dnsFree{"dnsapi.dll", "DnsFree"};

}  // namespace

MailExchangerResult lookUpMailExchangersNow(const Text& domain) {
  MailExchangerResult result;
  if (domain.empty()) {
    result.reason = "没有域名";
    return result;
  }
  PDNS_RECORD records = nullptr;
  const DNS_STATUS status = dnsQuery(domain.c_str(), DNS_TYPE_MX, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
  if (status == DNS_ERROR_RCODE_NAME_ERROR) {
    result.reason = "没有这个域名";
  } else if (status == DNS_INFO_NO_RECORDS) {
    result.reason = "没有 MX 记录";
  } else if (status != 0) {
    result.reason = systemErrorText(static_cast<unsigned long>(status));
    if (result.reason.empty() || result.reason.find(toText(static_cast<int>(status))) != Text::npos)
      result.reason = "DNS 错误 " + toText(static_cast<int>(status));
  } else {
    for (PDNS_RECORD r = records; r; r = r->pNext) {
      // MX records only: a CNAME may come first, the addresses of the servers after.
      if (r->wType != DNS_TYPE_MX || !r->Data.MX.pNameExchange) continue;
      Text host = reinterpret_cast<const char*>(r->Data.MX.pNameExchange);
      while (!host.empty() && host.back() == '.') host.pop_back();
      if (!host.empty()) result.exchangers.push_back(MailExchanger{r->Data.MX.wPreference, host});
    }
    if (result.exchangers.empty()) result.reason = "没有 MX 记录";
    else result.status = MailExchangerStatus::Found;
  }
  if (records) dnsFree(records, DnsFreeRecordList);
  return result;
}

}  // namespace rt
