#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstring>
#include <vector>

#include "runtime/mail_exchangers.h"

namespace rt {

MailExchangerResult lookUpMailExchangersNow(const Text& domain) {
  MailExchangerResult result;
  if (domain.empty()) {
    result.reason = "没有域名";
    return result;
  }
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) {
    result.reason = "不能使用系统的名字解析";
    return result;
  }
  std::vector<unsigned char> answer(65536);
  const int size = res_nquery(&state, domain.c_str(), ns_c_in, ns_t_mx, answer.data(), static_cast<int>(answer.size()));
  ns_msg message;
  if (size < 0) {
    result.reason = hstrerror(state.res_h_errno);
  } else if (ns_initparse(answer.data(), size, &message) != 0) {
    result.reason = "DNS 回答的格式不对";
  } else {
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
      ns_rr record;
      if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_mx || ns_rr_rdlen(record) < 3)
        continue;
      const unsigned char* data = ns_rr_rdata(record);
      char name[NS_MAXDNAME];
      if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0) continue;
      Text host = name;
      while (!host.empty() && host.back() == '.') host.pop_back();
      if (!host.empty()) result.exchangers.push_back(MailExchanger{static_cast<int>(ns_get16(data)), host});
    }
    if (result.exchangers.empty()) result.reason = "没有 MX 记录";
    else result.status = MailExchangerStatus::Found;
  }
  res_nclose(&state);
  return result;
}

}  // namespace rt
