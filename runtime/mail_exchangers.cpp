#include "runtime/mail_exchangers.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace rt {
namespace {

struct PendingQuery {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  MailExchangerResult result;
};

}  // namespace

MailExchangerResult lookUpMailExchangers(const Text& domain, Deadline deadline) {
  auto pending = std::make_shared<PendingQuery>();
  try {
    std::thread([pending, domain] {
      MailExchangerResult result = lookUpMailExchangersNow(domain);
      std::stable_sort(result.exchangers.begin(), result.exchangers.end(),
                       [](const MailExchanger& a, const MailExchanger& b) { return a.preference < b.preference; });
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->result = std::move(result);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    MailExchangerResult failed;
    failed.reason = "不能开始查询 MX 记录";
    return failed;
  }
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
    MailExchangerResult late;
    late.status = MailExchangerStatus::TimedOut;
    late.reason = "DNS 服务器没有及时回答";
    return late;  // the helper still holds its own reference and ends alone
  }
  return std::move(pending->result);
}

}  // namespace rt
