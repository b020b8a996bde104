// Windows' command lines: the one the launcher hands on to the packaged program.
#pragma once

#include <stddef.h>

// Where the arguments begin in the launcher's own command line: behind its program name, which
// is either quoted (blanks and tabs inside the quotes belong to the name) or ends at the first
// blank or tab, as Windows' own parsing ends it. A double quote ends the name wherever it
// stands, and the tail starts right behind it. The tail keeps the blank or tab before the first
// argument and every byte after it; it is empty when nothing follows the name or a quoted name
// has no closing quote.
const char* FindArgumentTail(const char* commandLine);

// The characters that Windows counts in a command line spelt in UTF-8: its UTF-16 code units
// (one for each character, two for one beyond the first 65,536).
size_t CommandLineCharacters(const char* commandLine);

// Writes '"' target '" ' tail into store (capacity bytes). False, store empty, when it does not
// fit.
bool BuildChildCommandLine(const char* target, const char* tail, char* store, size_t capacity);
