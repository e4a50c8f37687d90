#include "tests/support/remote_crash.h"

#include "runtime/handle.h"

namespace qptest {

bool crashInside(DWORD processId) {
  rt::KernelHandle process(OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                           PROCESS_VM_WRITE | PROCESS_VM_READ,
                                       FALSE, processId));
  if (!process) return false;
  // The first page is never mapped.
  auto nowhere = reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<ULONG_PTR>(0x10));
  rt::KernelHandle thread(CreateRemoteThread(process.get(), nullptr, 0, nowhere, nullptr, 0, nullptr));
  return static_cast<bool>(thread);
}

}  // namespace qptest
