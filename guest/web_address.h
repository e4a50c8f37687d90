// Addresses the program hands to the default browser.
#pragma once
#include "runtime/text.h"

namespace guest {

// True for an address that starts with "http://" or "https://" (the scheme in
// any case), has something after it, and holds no blank, control character or
// double quote, so the shell passes it to the browser as one address and
// nothing else.
bool isWebAddress(const rt::Text& address);

}  // namespace guest
