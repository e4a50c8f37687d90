// The report box that replaces the runtime's own error box: error code and
// note, program path, OS line and the support line, to be read out to
// technical support.
#pragma once
#include "runtime/text.h"

namespace common {

// Title of the report box.
extern const char* const kFaultReportTitle;

// The report's text. programPath is the folder and file name of the program.
rt::Text faultReportText(int code, const rt::Text& note, const rt::Text& programPath, const rt::Text& osName,
                         int osNumber, bool wow64);

#ifdef _WIN32
// Makes reportFault the runtime's error handler and routes crashes to it.
// Called once at start-up, before the window is loaded.
void installFaultReporter();
// Shows the report (stop icon, OK) and returns 1: the error has been reported.
int reportFault(int code, const rt::Text& note);
#endif

}  // namespace common
