// Host names of the network layer.
#pragma once
#include "runtime/text.h"

namespace rt {

// gethostname into a 256-byte buffer; "" on failure.
Text localHostName();
// First IPv4 address of a name or dotted address, as dotted text; "" on failure.
Text resolveHost(const Text& name);

}  // namespace rt
