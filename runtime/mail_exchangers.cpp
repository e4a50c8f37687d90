#include "runtime/mail_exchangers.h"

#include <algorithm>

#include "runtime/bounded_call.h"

namespace rt {

MailExchangerResult lookUpMailExchangers(const Text& domain, Deadline deadline) {
  MailExchangerResult result;
  const BoundedCall call = callWithin(
      [domain] {
        MailExchangerResult found = lookUpMailExchangersNow(domain);
        std::stable_sort(found.exchangers.begin(), found.exchangers.end(),
                         [](const MailExchanger& a, const MailExchanger& b) { return a.preference < b.preference; });
        return found;
      },
      deadline, &result);
  if (call == BoundedCall::NotStarted) {
    result.reason = "不能开始查询 MX 记录";
  } else if (call == BoundedCall::TimedOut) {
    result.status = MailExchangerStatus::TimedOut;
    result.reason = "DNS 服务器没有及时回答";
  }
  return result;
}

}  // namespace rt
