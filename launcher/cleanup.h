// The clean-up after a run, whether its program ran or the run failed.
#pragma once

#include "run_package.h"

// Removes everything the run made: its temporary files, the entries it placed, and then,
// deepest first, the directories it created, where they are empty, and last its journal. Each
// goes only while it still is what the run made: what was there before the run, or what the
// program put in its place, stays.
void CleanUpRun(Run* run);
