// GDI+ start-up: the first start-up routine of a program that shows effects.
#pragma once

namespace effects {

// The window effects draw with GDI+: starts it for the process
// (rt::startGdiplus, which every GDI+ user of the program shares). True when
// it runs.
bool startGdiplus();

}  // namespace effects
