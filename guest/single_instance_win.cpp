#include "guest/single_instance.h"

#include "guest/show_message_box.h"
#include "runtime/clock.h"
#include "runtime/handle.h"
#include "runtime/runtime_error.h"
#include "runtime/screen_note.h"
#include "runtime/text_encoding.h"

namespace guest {
namespace {

// Kept open on purpose until releaseSingleInstance or the end of the process:
// the system releases the mutex when the process ends, whichever way it ends,
// which lets the next copy start.
HANDLE g_instanceMutex = nullptr;
rt::Text g_instanceName;  // "Global\" + the name given
// Kept open as long as the guard: it is there exactly while a copy that only
// finishes a send runs.
HANDLE g_finishingMark = nullptr;

const char kFinishingNote[] = "正在完成上一条留言的发送…";

// The mark goes with its process, at about the time the guard is let go. Gone
// this long while the guard is still held: a copy with a window holds it now.
constexpr long long kMarkGoneGraceMs = 3000;

rt::Text finishingMarkName(const rt::Text& instanceName) { return instanceName + ".finishing"; }

bool finishingMarkExists(const rt::Text& instanceName) {
  const rt::KernelHandle mark(OpenEventW(SYNCHRONIZE, FALSE, rt::wideText(finishingMarkName(instanceName)).c_str()));
  // One of another user that refuses access is there all the same.
  return mark || GetLastError() == ERROR_ACCESS_DENIED;
}

// Waits, with the note up, for the copy that finishes a send: true when this
// copy owns the guard now, false when the running copy is not one that
// finishes a send, or still runs after the wait.
bool waitForFinishingCopy(HANDLE guard, const rt::Text& instanceName) {
  if (!finishingMarkExists(instanceName)) return false;
  const rt::ScreenNote note(kFinishingNote);
  const long long start = rt::steadyMilliseconds();
  long long markGoneAt = -1;
  for (;;) {
    // The other copy ended (the guard abandoned with it, as a rule): this one owns it now.
    if (rt::waitHandlingMessages(guard, 250)) return true;
    const long long now = rt::steadyMilliseconds();
    if (now - start >= kFinishingSendWaitMs) return false;
    if (finishingMarkExists(instanceName)) markGoneAt = -1;
    else if (markGoneAt < 0) markGoneAt = now;
    else if (now - markGoneAt >= kMarkGoneGraceMs) return false;
  }
}

}  // namespace

HANDLE ensureSingleInstance(const rt::Text& instanceMutexName, bool showMessage, const char* message) {
  const rt::Text name = "Global\\" + instanceMutexName;
  g_instanceName = name;
  // One call both creates the mutex and tells whether it was there already,
  // so two copies started together cannot both miss each other. A zero-filled
  // record: default security, not inherited. A mutex of another user that
  // refuses access (no handle) does not stop this copy.
  SECURITY_ATTRIBUTES security;
  ZeroMemory(&security, sizeof security);
  g_instanceMutex = CreateMutexW(&security, TRUE, rt::wideText(name).c_str());
  if (g_instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS && !waitForFinishingCopy(g_instanceMutex, name)) {
    if (showMessage) showMessageBox(message ? message : "程序已经运行，请勿重复运行");
    rt::endProgram(0);
  }
  return g_instanceMutex;
}

void markFinishingSend() {
  if (g_finishingMark || !g_instanceMutex) return;
  g_finishingMark = CreateEventW(nullptr, TRUE, FALSE, rt::wideText(finishingMarkName(g_instanceName)).c_str());
}

void releaseSingleInstance() {
  if (!g_instanceMutex) return;
  // The guard first: a copy waiting for it takes it at once, and one started
  // from now on finds none (the mark goes right after, within the waiting
  // copy's grace).
  ReleaseMutex(g_instanceMutex);
  CloseHandle(g_instanceMutex);
  g_instanceMutex = nullptr;
  if (g_finishingMark) {
    CloseHandle(g_finishingMark);
    g_finishingMark = nullptr;
  }
}

}  // namespace guest
