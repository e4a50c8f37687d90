// GDI+ for the runtime's own pictures (window background pictures).
#pragma once

namespace rt {

// Starts GDI+ once for the process; later calls only report the first result.
// The program's own GDI+ start-up may run before or after it: GDI+ counts
// start-ups. GDI+ is left running until the process ends.
bool ensureGdiplusStarted();

}  // namespace rt
