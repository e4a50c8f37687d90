#include <windows.h>

#include "runtime/secret_wipe.h"

namespace rt {

void wipeMemory(void* data, std::size_t size) {
  if (data && size) SecureZeroMemory(data, size);
}

}  // namespace rt
