#include <ctime>

#include "mail/mail_date.h"

namespace mail {

rt::Text currentMailDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  rt::DateFields f;
  f.year = local.tm_year + 1900;
  f.month = local.tm_mon + 1;
  f.day = local.tm_mday;
  f.hour = local.tm_hour;
  f.minute = local.tm_min;
  f.second = local.tm_sec;
  return mailDate(f, static_cast<int>(local.tm_gmtoff / 60));
}

}  // namespace mail
