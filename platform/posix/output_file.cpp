// Writing files on posix systems: the calls that both the launcher and the inflate plug-in make.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "paths.h"
#include "platform.h"
#include "signals.h"

SysFile SysCreateForWrite(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    char native[PATH_MAX];
    if (!NativePath(path, native))
        return kNoFile;
    int fd;
    do
        fd = open(native, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kNoFile;
    // cut only a file that has bytes: on ext4 a file truncated (even from nothing) and then
    // written is flushed to disk as it is closed, and the launcher's outputs are new and empty
    // files, one wait each (100,000 entries: 21 s and more against 3 s)
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || (end != 0 && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0))) {
        int reason = errno;
        close(fd);
        errno = reason;
        return kNoFile;
    }
    return (SysFile)fd;
}

// True while a request to stop the run is held (see SysHoldStopRequests): writes then fail, so
// that a long expansion, in the launcher or in the plug-in, ends soon after Ctrl+C.
static bool StopPending(void) {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int stop : kStopSignals)
        if (sigismember(&pending, stop) == 1)
            return true;
    return false;
}

// Writes the whole count, at offset where positioned, unless the system refuses or a request to
// stop is pending: a short count then tells the caller why.
static bool WriteAll(SysFile file, const void* buffer, uint32_t count, bool positioned,
                     uint64_t offset, uint32_t* done) {
    *done = 0;
    if (StopPending()) {
        errno = EINTR;
        return false;
    }
    const char* p = (const char*)buffer;
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = positioned
                        ? pwrite((int)file, p + total, count - total, (off_t)(offset + total))
                        : write((int)file, p + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *done = total;
            return total > 0; // a short count, as a full disk reports it
        }
        total += (uint32_t)n;
    }
    *done = total;
    return true;
}

bool SysWriteFile(SysFile file, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    SYS_FAULT_POINT(return false);
    return WriteAll(file, buffer, count, false, 0, done);
}

SysFile SysOpenForWriteAt(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    char native[PATH_MAX];
    if (!NativePath(path, native))
        return kNoFile;
    int fd;
    do
        fd = open(native, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? kNoFile : (SysFile)fd;
}

bool SysWriteFileAt(SysFile file, const void* buffer, uint32_t count, uint64_t offset,
                    uint32_t* done) {
    *done = 0;
    SYS_FAULT_POINT(return false);
    return WriteAll(file, buffer, count, true, offset, done);
}

void SysCloseFile(SysFile file) {
    SYS_FAULT_POINT_VOID();
    close((int)file);
}

bool SysDeleteFile(const char* path) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    return NativePath(path, native) && unlink(native) == 0;
}
