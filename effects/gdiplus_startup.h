// GDI+ start-up: the first start-up routine of a program that shows effects.
#pragma once

namespace effects {

// Starts GDI+ once per process (version 1, background thread, external codecs)
// and keeps its token for the rest of the run; later calls do nothing. GDI+ is
// never shut down: the end of the process releases it. True when it runs.
bool startGdiplus();

}  // namespace effects
