// Temporary names for the run sequence.
#pragma once

#include <stdint.h>

// A name drawn again after one that was taken: the drawn numbers make that rare, so a few tries
// tell a folder that takes every name.
enum { kTempNameTries = 8 };

// A number for a temporary name that no other call in this process returns, and that another
// process is most unlikely to (SysProcessSeed).
uint64_t DrawNameNumber(void);

// Writes into name (kMaxPath bytes) the full path of a new temporary name in directory (ending
// in a separator), shaped as package_format.h says the launcher's temporary files are; nothing
// is made. False, with the empty text in name, when the path does not fit.
bool ComposeTempName(const char* directory, char* name);
