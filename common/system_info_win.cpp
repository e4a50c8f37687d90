#include <windows.h>

#include "common/system_info.h"
#include "runtime/external_function.h"
#include "runtime/handle.h"
#include "runtime/host_name.h"
#include "runtime/text_encoding.h"

namespace common {
namespace {

const rt::ExternalFunction<BOOL(WINAPI*)(LPWSTR, LPDWORD)> getComputerName{"kernel32.dll", "GetComputerNameW"};

// The 9x family marks its thread information block with this value.
constexpr DWORD k9xMarker = 0x530000;

// A 32-bit value of the current thread's information block (segment FS).
DWORD threadBlockValue(DWORD offset) {
  DWORD value;
  __asm__ volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(offset));
  return value;
}

template <typename T>
T peekAt(DWORD base, DWORD offset) {
  return *reinterpret_cast<const T*>(static_cast<UINT_PTR>(base + offset));
}

}  // namespace

int osNumber() {
  // FS:[0x30] is the process environment block of this 32-bit process.
  const DWORD peb = threadBlockValue(0x30);
  if (peb & 0x80000000u) {
    if (threadBlockValue(0x58) == k9xMarker) return 1;
    if (threadBlockValue(0x54) == k9xMarker) return 2;
    if (threadBlockValue(0x7C) == k9xMarker) return 3;
    return 0;
  }
  const DWORD major = peekAt<DWORD>(peb, 0xA4);
  const DWORD minor = peekAt<DWORD>(peb, 0xA8);
  const WORD build = peekAt<WORD>(peb, 0xAC);
  return osNumberOfVersion(major, minor, build);
}

rt::Text osName() { return osNameOfNumber(osNumber()); }

bool isWow64() {
  wchar_t systemFolder[256] = {};
  rt::ModuleHandle kernel;
  const UINT n = GetSystemDirectoryW(systemFolder, sizeof systemFolder / sizeof systemFolder[0]);
  if (n > 0 && n < sizeof systemFolder / sizeof systemFolder[0])
    kernel.reset(LoadLibraryW((std::wstring(systemFolder, n) + L"\\kernel32.dll").c_str()));
  if (!kernel) kernel.reset(LoadLibraryW(L"kernel32.dll"));
  if (!kernel) return false;
  using IsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto query = reinterpret_cast<IsWow64Process>(
      reinterpret_cast<void*>(GetProcAddress(kernel.get(), "IsWow64Process")));
  if (!query) return false;
  BOOL wow64 = FALSE;
  if (!query(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

rt::Text machineName() {
  // Through the UTF-16 call: a name in any language comes whole.
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (getComputerName(name, &size)) return rt::textOfWide(name, size);
  return rt::localHostName();
}

}  // namespace common
