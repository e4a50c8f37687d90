// msgboard run as the operator's settings check (msgboard.exe /check, /check
// send): one report window instead of the guest window. The check runs on a
// worker thread and fills the report as it goes; the whole report is then
// written to the send log. It takes no part in the single-instance guard:
// it neither waits for nor stops a guest copy, and touches neither lastTime
// nor the guest's window.
#pragma once

namespace guest {

// Runs until the report window is closed: 0 when the check ran to its end and
// every step passed, 1 otherwise. Closing the window while the check runs
// hides it; the program ends when the check has (its report then logged).
int runCheckProgram(bool sendTestMessage);

}  // namespace guest
