#include "runtime/address_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace rt {
namespace {

struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  LookupResult result;
};

}  // namespace

LookupResult lookUpAddresses(const Text& host, int port, Deadline deadline) {
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, host, service = toText(port)] {
      LookupResult result = lookUpAddressesNow(host, service);
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->result = std::move(result);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    LookupResult failed;
    failed.reason = "无法开始名字解析";
    return failed;
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
    LookupResult late;
    late.status = LookupStatus::TimedOut;
    late.reason = "DNS 服务器没有按时回答";
    return late;  // the helper still holds its own reference and ends alone
  }
  return std::move(pending->result);
}

}  // namespace rt
