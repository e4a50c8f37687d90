// Message box, screen snapshot and threads of the runtime under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "runtime/files.h"
#include "runtime/jpeg_conversion.h"
#include "runtime/message_box.h"
#include "runtime/screen_snapshot.h"
#include "runtime/thread_start.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

TEST(RuntimeMessageBox, ReturnsTheButtonAsZeroBasedNumber) {
  const struct {
    unsigned flags;
    int button;
    int expected;
  } cases[] = {{MB_OK, IDOK, 0}, {MB_OKCANCEL, IDCANCEL, 1}, {MB_YESNO, IDYES, 5}, {MB_YESNO | MB_SYSTEMMODAL, IDNO, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string title;
    std::thread answer([&] {
      HWND box = qptest::waitForWindow(GetCurrentProcessId(), "#32770", 20000);
      if (!box) return;
      title = qptest::windowText(box);
      qptest::clickDialogButton(box, c.button);
    });
    EXPECT_EQ(rt::messageBox("内容", c.flags), c.expected);
    answer.join();
    EXPECT_EQ(title, "信息：");
  }
}

TEST(ScreenSnapshot, GivesABmpFileImageInTheAskedSize) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  const struct {
    int width, height, expectedWidth, expectedHeight;
  } cases[] = {{0, 0, cx, cy}, {-50, -25, cx / 2, cy / 4}, {-5, 0, cx / 10, cy}, {100, 60, 100, 60}};
  qptest::TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    rt::Bytes bmp = rt::screenSnapshot(nullptr, c.width, c.height);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    std::int32_t w, h;
    std::uint32_t fileSize;
    std::memcpy(&fileSize, &bmp[2], 4);
    std::memcpy(&w, &bmp[18], 4);
    std::memcpy(&h, &bmp[22], 4);
    EXPECT_EQ(fileSize, bmp.size());
    EXPECT_EQ(w, c.expectedWidth);
    EXPECT_EQ(h, c.expectedHeight);
    ASSERT_TRUE(rt::writeFile(dir.file("src.tmp"), bmp));
    EXPECT_EQ(rt::convertToJpeg(dir.file("src.tmp"), dir.file("dsc.jpg"), false, 80, true, 0), rt::kJpegWritten);
  }
}

namespace {
std::atomic<DWORD> g_threadSeen{0};
void threadRoutine(void* argument) { g_threadSeen = *static_cast<DWORD*>(argument) + GetCurrentThreadId(); }
}  // namespace

TEST(Threads, StartRunsTheRoutineWithItsArgument) {
  DWORD seed = 7;
  HANDLE handle = nullptr;
  ASSERT_TRUE(rt::startThread(threadRoutine, &seed, &handle));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(g_threadSeen, 7 + GetThreadId(handle));
  CloseHandle(handle);
  EXPECT_FALSE(rt::startThread(nullptr));
}

namespace {

// The display scaled to 150 % (144 dots per inch) for the programs started
// while this value lives; the setting before it comes back afterwards.
class ScaledDisplay {
 public:
  ScaledDisplay() {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof old_;
    had_ = RegQueryValueExA(key_, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
    const DWORD dpi = 144;
    set_ = RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
           ERROR_SUCCESS;
  }
  ~ScaledDisplay() {
    if (!key_) return;
    if (had_) RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    else RegDeleteValueA(key_, "LogPixels");
    RegCloseKey(key_);
  }
  bool active() const { return set_; }

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
  bool set_ = false;
};

}  // namespace

TEST(ScreenSnapshot, WholeScreenInPhysicalPixelsWhenTheDisplayIsScaled) {
  // This process sees physical pixels (Wine makes programs aware of each
  // monitor's scaling unless their manifest says otherwise).
  const std::string physical =
      std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " " + std::to_string(GetSystemMetrics(SM_CYSCREEN));
  qptest::TempFolder dir;
  const std::string report = dir.file("report.txt");
  {
    ScaledDisplay scaled;
    ASSERT_TRUE(scaled.active());
    qptest::ChildProcess child;
    ASSERT_TRUE(child.start(qptest::binDir() + "\\runtime_child.exe", {"scaled-screen", report}));
    ASSERT_EQ(child.waitForExit(60000), 0);
  }
  const std::string lines = rt::textOfBytes(rt::readFile(report));
  // The child's thread, unaware of the scaling, is shown a smaller screen...
  EXPECT_EQ(lines.find("unaware " + physical), std::string::npos) << lines;
  ASSERT_EQ(lines.rfind("unaware ", 0), 0u) << lines;
  // ...and still gets every physical pixel in both pictures, and its own
  // setting back.
  EXPECT_NE(lines.find("\nbmp " + physical + "\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\njpeg " + physical + "\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\nrestored yes\n"), std::string::npos) << lines;
}
