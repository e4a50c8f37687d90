#include "runtime/address_lookup.h"

#include "runtime/bounded_call.h"

namespace rt {

LookupResult lookUpAddresses(const Text& host, int port, Deadline deadline) {
  LookupResult result;
  const BoundedCall call =
      callWithin([host, service = toText(port)] { return lookUpAddressesNow(host, service); }, deadline, &result);
  if (call == BoundedCall::NotStarted) {
    result.reason = "无法开始名字解析";
  } else if (call == BoundedCall::TimedOut) {
    result.status = LookupStatus::TimedOut;
    result.reason = "DNS 服务器没有按时回答";
  }
  return result;
}

}  // namespace rt
