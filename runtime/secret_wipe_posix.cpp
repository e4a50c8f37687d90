#include <string.h>

#include "runtime/secret_wipe.h"

namespace rt {

void wipeMemory(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

}  // namespace rt
