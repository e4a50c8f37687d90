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
  // One call both creates the mutex and tells whether it was there already,
  // so two copies started together cannot both miss each other. A zero-filled
  // record: default security, not inherited. A mutex of another user that
  // refuses access (no handle) does not stop this copy.
  SECURITY_ATTRIBUTES security;
  ZeroMemory(&security, sizeof security);
  g_instanceMutex = CreateMutexA(&security, TRUE, name.c_str());
  if (g_instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (showMessage) showMessageBox(message ? message : "程序已经运行，请勿重复运行");
    rt::endProgram(0);
  }
  return g_instanceMutex;
}

}  // namespace guest
