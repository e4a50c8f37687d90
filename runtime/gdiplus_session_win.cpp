#include <windows.h>

#include <mutex>

#include "runtime/external_function.h"
#include "runtime/gdiplus_session.h"

namespace rt {
namespace {

struct StartupInput {
  UINT32 version = 1;
  void* debugEventCallback = nullptr;
  BOOL suppressBackgroundThread = FALSE;
  BOOL suppressExternalCodecs = FALSE;
};

const ExternalFunction<int(WINAPI*)(ULONG_PTR*, const StartupInput*, void*)> gdiplusStartup{"gdiplus.dll",
                                                                                           "GdiplusStartup"};

}  // namespace

bool ensureGdiplusStarted() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    ULONG_PTR token = 0;
    StartupInput input;
    started = gdiplusStartup(&token, &input, nullptr) == 0;
  });
  return started;
}

}  // namespace rt
