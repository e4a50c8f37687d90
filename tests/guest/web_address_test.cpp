// Which group addresses go to the browser.
#include <gtest/gtest.h>

#include "guest/web_address.h"

TEST(WebAddress, OnlyHttpAndHttpsAddressesInOnePieceAreOpened) {
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"http://qun.example.cn/", true},
      {"https://qun.example.cn/join?id=1&k=2", true},
      {"HTTPS://Qun.Example.cn", true},
      {"https://例子.cn/群", true},
      {"", false},
      {"http://", false},
      {"https:/x.cn", false},
      {"ftp://x.cn", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
      {"file:///C:/Windows/notepad.exe", false},
      {"\\\\server\\share\\run.bat", false},
      {"javascript:alert(1)", false},
      {" https://x.cn", false},
      {"https://x.cn\" --some-switch", false},
      {"https://x.cn/a b", false},
      {"https://x.cn/\r\nnext", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(guest::isWebAddress(c.address), c.opened);
  }
}
