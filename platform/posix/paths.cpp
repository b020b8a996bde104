// Path text for posix calls.
#include "paths.h"

bool NativePath(const char* path, char* native) {
    for (int i = 0; i < PATH_MAX; ++i) {
        native[i] = path[i];
        if (path[i] == '\0')
            return true;
    }
    native[0] = '\0';
    return false;
}
