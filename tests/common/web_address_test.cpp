// Which group addresses go to the browser.
#include <gtest/gtest.h>

#include "common/web_address.h"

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
    EXPECT_EQ(common::isWebAddress(c.address), c.opened);
  }
}

TEST(WebAddress, AnAddressWithoutSchemeOpensAsHttpOthersStayRefused) {
  const struct {
    const char* setting;
    const char* opened;  // "" = not opened
  } cases[] = {
      {"https://qun.example.cn/join", "https://qun.example.cn/join"},
      {"HTTP://Qun.Example.cn", "HTTP://Qun.Example.cn"},
      {"qm.qq.com/q/AbCd123", "http://qm.qq.com/q/AbCd123"},
      {"qm.qq.com", "http://qm.qq.com"},
      {"www.example.cn:8080/join?id=1#top", "http://www.example.cn:8080/join?id=1#top"},
      {"例子.中国/群", "http://例子.中国/群"},
      {"192.168.1.10/group", "http://192.168.1.10/group"},
      {"", ""},
      {"localhost", ""},
      {"qun", ""},
      {"ftp://x.cn", ""},
      {"file:///C:/Windows/notepad.exe", ""},
      {"javascript:alert(1)", ""},
      {"mailto:boss@example.cn", ""},
      {"C:\\Windows\\System32\\cmd.exe", ""},
      {"\\\\server\\share\\run.bat", ""},
      {"..\\run.bat", ""},
      {".example.cn", ""},
      {"a..example.cn", ""},
      {"qm.qq.com\\..\\x", ""},
      {" qm.qq.com/x", ""},
      {"qm.qq.com/a b", ""},
      {"qm.qq.com/\" --switch", ""},
      {"qm.qq.com:/x", ""},
      {"qm.qq.com:123456/x", ""},
      {"user@qm.qq.com", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(common::webAddressToOpen(c.setting), c.opened);
  }
}
