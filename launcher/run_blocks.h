// A run of a package in the block layout: the catalog read, the entries' directories made, the
// blocks expanded side by side and their pieces written into the entries' files.
#pragma once

#include "run_package.h"

// Reads the catalog (the plug-in's block codec is loaded already), checks every entry's name,
// moves the run to its private folder where the package's folder cannot host them, makes
// their directories, places the entries of no bytes and reserves the temporary files of those
// that span blocks. The program's path goes into launchTarget. False, noted, on failure; what
// was made stays listed in the run for the clean-up.
bool PlanBlocks(Run* run, char* launchTarget, uint32_t targetSize);

// Expands every block, the largest first, on as many workers as the process has processors (up
// to kMaxWorkers and the number of blocks; one in a build with fault points). Each piece of a
// block goes to its entry's file at its offset; an entry takes its name once all its pieces are
// written and their CRC-32 together is the catalog's. The first failure, or a request to stop,
// ends the handing out; returns once every worker has ended, with the failure noted in run.
void ExpandBlocks(Run* run);

// The clean-up's part for the block layout: removes the temporary files, the entries placed and
// the directories made, each only while it is what the run made, and frees the run's stores.
void RemoveBlockEntries(Run* run);
