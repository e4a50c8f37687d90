// Opening documents and addresses through the shell.
#pragma once
#include "runtime/text.h"

namespace rt {

enum ShellVerb : int { kVerbDefault = 0, kVerbEdit = 1, kVerbExplore = 2, kVerbFind = 3, kVerbOpen = 4, kVerbPrint = 5 };

// Show modes 1 hidden, 2 normal, 3 minimised, 4 maximised, 5 normal without
// activation, 6 minimised without activation; anything else: normal.
// Returns the ShellExecuteA result (greater than 32 on success).
int shellOpen(int verb, const Text& file, const Text& parameters = "", const Text& folder = "", int showMode = 0);

}  // namespace rt
