// Sealing the typed password leaves no copy of it behind in memory the
// program gives back: while pwdseal's own form seals what is in its box,
// every block this program frees is searched for the password before it goes
// back to the heap (where it would otherwise stay, readable, until reused).
#include <windows.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/password_file.h"
#include "pwdtool/pwdseal_form.h"
#include "pwdtool/save_password.h"
#include "runtime/window_framework.h"

namespace {

std::atomic<bool> g_watching{false};
char g_needle[128] = {};  // a fixed buffer: the watch itself allocates nothing
std::size_t g_needleSize = 0;
std::atomic<int> g_freedCopies{0};

void inspect(const void* block, std::size_t size) {
  if (!block || !g_watching.load() || g_needleSize == 0) return;
  const char* p = static_cast<const char*>(block);
  for (std::size_t i = 0; i + g_needleSize <= size; ++i)
    if (std::memcmp(p + i, g_needle, g_needleSize) == 0) {
      ++g_freedCopies;
      return;
    }
}

}  // namespace

// Every delete of this program passes the watch. The blocks come from malloc
// (the default operator new), which tells their size.
void operator delete(void* block) noexcept {
  if (block) inspect(block, _msize(block));
  std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
  inspect(block, size);
  std::free(block);
}

TEST(SealedPassword, NoBlockFreedWhileSealingKeepsTheTypedPassword) {
  rt::loadWindow(pwdtool::pwdsealForm());
  std::thread worker([] {
    HWND edit = rt::unitHandle(pwdtool::kPwdsealWindow, pwdtool::kPasswordEdit);
    // Longer than a string's own small buffer, and short enough for it.
    for (const char* password : {"Qp7-lilac-9XzT-meadow", "Zq8%vK"}) {
      // The box's text is read in UTF-16 and sealed as GBK bytes: neither
      // form may be left behind.
      for (bool utf16 : {false, true}) {
        SCOPED_TRACE(testing::Message() << password << (utf16 ? " (UTF-16)" : ""));
        SetWindowTextA(edit, password);  // typed, as far as the program can tell
        const std::string typed = password;
        g_needleSize = 0;
        for (char c : typed) {
          g_needle[g_needleSize++] = c;
          if (utf16) g_needle[g_needleSize++] = '\0';
        }
        g_freedCopies = 0;
        g_watching = true;
        rt::Bytes sealed;
        EXPECT_TRUE(pwdtool::sealTypedPassword(&sealed));
        g_watching = false;
        EXPECT_EQ(g_freedCopies.load(), 0);
        rt::Bytes clear = common::decryptPasswordFile(sealed);
        EXPECT_EQ(std::string(clear.begin(), clear.end()), typed);
      }
    }
    SetWindowTextA(edit, "");
    rt::Bytes sealed = {1};
    EXPECT_TRUE(pwdtool::sealTypedPassword(&sealed));
    EXPECT_TRUE(sealed.empty());  // nothing typed, nothing sealed
    PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);  // Esc closes the form
  });
  EXPECT_EQ(rt::runMessageLoop(), 0);
  worker.join();
}
