#include <gtest/gtest.h>

#include "runtime/escaped_controls.h"

TEST(EscapedControls, EveryControlCharacterIsWrittenOutAndNothingElseChanges) {
  const struct {
    rt::Text text, shown;
  } cases[] = {
      {"", ""},
      {"550 5.1.1 no such user", "550 5.1.1 no such user"},
      {"ok\r\n---- 2026-01-01  留言发送  电脑：FORGED", "ok\\r\\n---- 2026-01-01  留言发送  电脑：FORGED"},
      {"a\rb\nc\td", "a\\rb\\nc\\td"},
      {rt::Text("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"C:\\path\\file", "C:\\path\\file"},
      // GBK and UTF-8 characters stay as they are.
      {"\xd5\xc5\xc8\xfd", "\xd5\xc5\xc8\xfd"},
      {"\xe5\xbc\xa0\xe4\xb8\x89", "\xe5\xbc\xa0\xe4\xb8\x89"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(rt::escapedControls(c.text), c.shown);
  }
}
