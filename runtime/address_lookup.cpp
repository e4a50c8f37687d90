#include "runtime/address_lookup.h"

#include <utility>

#include "runtime/bounded_call.h"

namespace rt {

LookupResult lookUpAddresses(const Text& host, int port, Deadline deadline) {
  LookupResult result;
  const BoundedCall call =
      callWithin([host, service = toText(port)] { return lookUpAddressesNow(host, service); }, deadline, &result);
  return lookUpEnded(call, std::move(result));
}

LookupResult lookUpEnded(BoundedCall call, LookupResult finished) {
  if (call == BoundedCall::Finished) return finished;
  LookupResult result;
  result.status = call == BoundedCall::TimedOut ? LookupStatus::TimedOut : LookupStatus::NotFound;
  result.reason = call == BoundedCall::TimedOut ? "DNS 服务器没有按时回答" : "无法开始名字解析";
  return result;
}

}  // namespace rt
