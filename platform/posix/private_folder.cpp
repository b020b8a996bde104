// A folder of the run's own, for a package whose folder cannot be written, on posix systems.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform.h"

bool SysIsUnwritableFolderError(uint32_t error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

bool SysMakePrivateFolder(char* path) {
    path[0] = '\0';
    SYS_FAULT_POINT(return false);
    const char* base = getenv("TMPDIR");
    if (base == NULL || base[0] != '/')
        base = "/tmp";
    size_t baseLength = 0;
    while (base[baseLength] != '\0')
        ++baseLength;
    const char* separator = base[baseLength - 1] == '/' ? "" : "/";
    // mkdtemp makes it with mode 0700: the user's alone
    int n = snprintf(path, kMaxPath, "%s%ssxe-XXXXXX", base, separator);
    if (n < 0 || n + 1 >= kMaxPath) { // no room for the separator at the end
        path[0] = '\0';
        if (baseLength < kMaxPath)
            snprintf(path, kMaxPath, "%s", base);
        errno = ENAMETOOLONG;
        return false;
    }
    if (mkdtemp(path) == NULL) {
        path[n - (sizeof "sxe-XXXXXX" - 1)] = '\0'; // the temporary folder, for the diagnosis
        return false;
    }
    path[n] = '/';
    path[n + 1] = '\0';
    return true;
}
