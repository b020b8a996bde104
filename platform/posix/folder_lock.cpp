// Runs in one folder take turns (posix): a lock on the folder itself.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "paths.h"
#include "platform.h"

bool SysLockFolder(const char* directory, SysFolderLock* lock) {
    *lock = -1;
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    if (!NativePath(directory, native))
        return false;
    // The folder's own descriptor carries the lock, so nothing is made in the folder for it. The
    // descriptor stays open, unseen by the program (close-on-exec), until the process ends.
    int fd = open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int locked;
    do
        locked = flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(fd);
        return false;
    }
    *lock = fd;
    return true;
}

bool SysUnlockFolder(SysFolderLock lock) {
    SYS_FAULT_POINT(return false);
    close((int)lock); // the lock goes with the descriptor, whatever close reports
    return true;
}
