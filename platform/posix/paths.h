// Path text for posix calls, taken as it stands: a '\' is a byte of a name like any other (the
// launcher turns a manifest name's separators into '/' itself).
#pragma once

#include <limits.h>

// Copies path into native (PATH_MAX bytes). False when it does not fit.
bool NativePath(const char* path, char* native);
