// The clean-up after a run, whether its program ran or the run failed.
#pragma once

#include "run_package.h"

// Removes everything the run made: its temporary files, the entries it placed, and then,
// deepest first, the directories it created, where they are empty. A file or directory that
// was there before the run is never touched.
void CleanUpRun(Run* run);
