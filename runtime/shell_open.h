// Opening documents and addresses through the shell.
#pragma once
#include "runtime/text.h"

namespace rt {

enum ShellVerb : int { kVerbDefault = 0, kVerbEdit = 1, kVerbExplore = 2, kVerbFind = 3, kVerbOpen = 4, kVerbPrint = 5 };

enum ShellShow : int { kShowHidden = 1, kShowNormal = 2, kShowMinimised = 3, kShowMaximised = 4 };

// Show modes 1 hidden, 2 normal, 3 minimised, 4 maximised, 5 normal without
// activation, 6 minimised without activation; anything else: normal.
// COM is initialised on the calling thread for the call, as the shell asks.
// Returns the ShellExecuteA result (greater than 32 on success).
int shellOpen(int verb, const Text& file, const Text& parameters = "", const Text& folder = "", int showMode = 0);

}  // namespace rt
