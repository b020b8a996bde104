// The run's journal: a small file beside the package, named for it, that lists what the run made
// in the package's folder (its temporary files, entries and directories, each with its
// identity) before it is placed, and that goes last at the clean-up. A run killed outright
// leaves it behind, and the next run of the package removes exactly what it lists, and only
// while each name still is the file or directory that was made.
#pragma once

#include "run_package.h"

// Removes what a killed run's journal at journalPath lists in directory (ending in a
// separator), and then the journal. True when the journal's name is free afterwards; false
// when it holds anything else (the journal of a run still under way, a file that is no
// journal, a link, a directory), which then stays.
bool ClearKilledRun(const char* directory, const char* journalPath);

// Starts the run's journal at run->journalPath, where nothing may have that name yet. False,
// with the system's reason in SysLastError, when it cannot be made.
bool StartJournal(Run* run);

// Writes to the journal, where the run keeps one, that the temporary file at path (named as
// package_format.h says) is to be made, before it is. False, with the failure noted, when it
// cannot be written.
bool RecordTemporary(Run* run, const char* path);

// Notes the identity of the file (kind 'F') or directory ('D') at path in
// *id and, while the run keeps a journal, writes it there. False, with the failure noted, when it
// cannot be had or written.
bool RecordMade(Run* run, char kind, const char* path, SysFileId* id);

// Writes to the journal, where the run keeps one, that the file id is to take the name path.
// False, with the failure noted, when it cannot be written.
bool RecordName(Run* run, const char* path, const SysFileId* id);

// Closes the journal and removes it, once everything it lists is gone.
void EndJournal(Run* run);
