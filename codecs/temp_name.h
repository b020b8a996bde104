// Temporary names for the codecs and the run sequence.
#pragma once

#include <stdint.h>

// Reserves a new empty file in directory, named as package_format.h says the launcher's
// temporary files are, and writes its full path into name (kMaxPath bytes). Returns the
// platform's number for the name, or 0 when nothing could be reserved; name then holds the
// empty text.
uint32_t MakeTempName(const char* directory, char* name);
