#include "guest/single_instance.h"

#include "guest/show_message_box.h"
#include "runtime/runtime_error.h"

namespace guest {
namespace {

// Kept open for the whole run on purpose: the system releases the mutex when
// the process ends, whichever way it ends, which lets the next copy start.
HANDLE g_instanceMutex = nullptr;

}  // namespace

HANDLE ensureSingleInstance(const rt::Text& instanceMutexName, bool showMessage, const char* message) {
  const rt::Text name = "Global\\" + instanceMutexName;
  g_instanceMutex = OpenMutexA(0x1F0001 /* MUTEX_ALL_ACCESS */, TRUE, name.c_str());
  if (g_instanceMutex) {
    if (showMessage) showMessageBox(message ? message : "程序已经运行，请勿重复运行");
    rt::endProgram(0);
  }
  // A zero-filled record: default security, not inherited.
  SECURITY_ATTRIBUTES security;
  ZeroMemory(&security, sizeof security);
  g_instanceMutex = CreateMutexA(&security, TRUE, name.c_str());
  return g_instanceMutex;
}

}  // namespace guest
