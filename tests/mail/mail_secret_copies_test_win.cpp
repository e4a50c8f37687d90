// No copy of the password's AUTH LOGIN form is left on the stack of the thread
// that logs in. Looked at while that thread waits for the server's answer to
// the password line (a server that never answers it): the line went out and
// was wiped, so nothing of it may be left in the frames of the login. A 6-byte
// password ("secret"), whose base64 fits in a string's own small buffer, is
// the case that matters: a string moved from keeps such bytes where no free
// writes over them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "mail/mail_session.h"
#include "runtime/files.h"
#include "tests/mail/wine_servers.h"

namespace {

using winetest::port;
using winetest::variable;

// How often the needle is in the committed pages of the stack that holds
// `inside`, from its deepest page up to `inside` (the frames below it).
int countOnStack(const void* inside, const std::string& needle) {
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQuery(inside, &region, sizeof region)) return -1;
  const char* end = static_cast<const char*>(inside);
  int count = 0;
  for (const char* at = static_cast<const char*>(region.AllocationBase); at < end;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (!VirtualQuery(at, &region, sizeof region)) return -1;
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS))) continue;
    const char* low = static_cast<const char*>(region.BaseAddress);
    const char* high = std::min(low + region.RegionSize, end);
    for (const char* p = low; p + needle.size() <= high; ++p)
      if (std::memcmp(p, needle.data(), needle.size()) == 0) ++count;
  }
  return count;
}

bool logShows(const std::string& line) {
  const rt::Bytes log = rt::readFile(winetest::windowsPath(variable("QP_MAIL_STALL_LOG")));
  return std::string(log.begin(), log.end()).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(WineSecrets, TheLoginLeavesNoCopyOfAShortPasswordOnItsStack) {
  if (port("QP_MAIL_STALL_PORT") == 0) GTEST_SKIP() << "runs under run_with_mail_server.sh (ctest entry mail_delivery_under_wine)";
  std::atomic<const void*> stack{nullptr};
  bool connected = true;
  std::thread login([&] {
    const char top = 0;
    stack = &top;
    mail::MailSession s;
    s.setTrustFile(winetest::windowsPath(variable("QP_MAIL_CA_FILE")));
    mail::MailTimeouts t;
    t.reply = 4000;  // the answer to the password never comes
    s.setTimeouts(t);
    connected = s.connect("localhost", port("QP_MAIL_STALL_PORT"), "guest@test.example", "secret", true);
  });
  // The server has the password line: the client now waits for the answer.
  for (int i = 0; i < 300 && !logShows("c2VjcmV0"); ++i) Sleep(10);
  Sleep(200);
  ASSERT_TRUE(logShows("c2VjcmV0"));
  // The needle is a tail: a string moved from writes a terminator over its first byte.
  const int copies = countOnStack(stack.load(), std::string("2Vjcm") + "V0");
  login.join();
  EXPECT_FALSE(connected);
  EXPECT_EQ(copies, 0);
}
