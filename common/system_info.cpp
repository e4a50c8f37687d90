#include "common/system_info.h"

namespace common {
namespace {

const char* const kOsNames[] = {"未知", "Win95", "Win98", "WinME", "WinNT",  "Win2000", "WinXP",
                                "Win2003", "Vista", "Win7", "Win8", "Win8.1", "Win10",  "Win11"};
constexpr int kOsNameCount = sizeof kOsNames / sizeof kOsNames[0];

// Windows 11 still reports 10.0; its builds start here.
constexpr unsigned kFirstWindows11Build = 22000;

}  // namespace

int osNumberOfVersion(unsigned major, unsigned minor, unsigned build) {
  if (major <= 4) return 4;
  if (major == 5) return minor <= 2 ? 5 + static_cast<int>(minor) : 0;
  if (major == 6) return minor <= 3 ? 8 + static_cast<int>(minor) : 0;
  if (major == 10 && minor == 0) return build >= kFirstWindows11Build ? 13 : 12;
  return 0;
}

rt::Text osNameOfNumber(int number) {
  return number >= 0 && number < kOsNameCount ? kOsNames[number] : kOsNames[0];
}

}  // namespace common
