// Runs in one folder take turns (posix): a lock on the folder itself.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "paths.h"
#include "platform.h"

// How long a run waits before it asks for the folder's turn again, in milliseconds.
enum { kTurnPause = 2 };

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
    // Another run holds the turn only while it places or removes entries, but whatever holds
    // the folder's lock, a request to stop (held, once the run has begun) ends the wait: the run
    // then goes on without the turn, to roll back.
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *lock = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (SysStopRequested() != 0) {
            errno = EINTR;
            break;
        }
        SysSleep(kTurnPause);
    }
    int reason = errno;
    close(fd);
    errno = reason;
    return false;
}

bool SysUnlockFolder(SysFolderLock lock) {
    SYS_FAULT_POINT(return false);
    close((int)lock); // the lock goes with the descriptor, whatever close reports
    return true;
}
