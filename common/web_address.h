// Addresses the program hands to the default browser.
#pragma once
#include "runtime/text.h"

namespace common {

// True for an address that starts with "http://" or "https://" (the scheme in
// any case), has something after it, and holds no blank, control character or
// double quote, so the shell passes it to the browser as one address and
// nothing else.
bool isWebAddress(const rt::Text& address);

// The address to open for a setting: a web address as it is; an address
// without a scheme that starts with a host name ("qm.qq.com/...",
// "example.cn:8080/x") with "http://" before it; "" for anything else (other
// schemes, paths, shares, blanks), which is never handed to the shell.
rt::Text webAddressToOpen(const rt::Text& setting);

}  // namespace common
