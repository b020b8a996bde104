// Expanding the planned entries of a run on its workers.
#pragma once

#include "run_package.h"

// Expands every entry that the run has planned, the most work first, on as many workers as the
// process has processors (up to kMaxWorkers and the number of entries; one in a build with
// fault points, and where the LZ codec cannot run on several threads). Each entry goes into
// its worker's temporary file first and takes its name only where that name is free, its
// identity in the run's journal first. The first failure, or a
// request to stop, ends the handing out; returns once every worker has ended, with the
// failure noted in run and each entry placed marked so.
void ExpandEntries(Run* run);

// How many workers tasks that each may take get: as many as the process has processors, up to
// kMaxWorkers and the number of tasks.
uint32_t WorkersFor(uint32_t tasks);

// Runs work on the first wanted of run's workers (set up by the caller), the main thread being
// the first; a thread that cannot be started leaves its share to the others. Returns once every
// worker has ended, with run->workerCount the workers that ran.
void RunWorkers(Run* run, uint32_t wanted, void (*work)(void* worker));
