// Reading files, temporary names and directories on posix systems.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "paths.h"
#include "platform.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

SysFile SysOpenForRead(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    char native[PATH_MAX];
    if (!NativePath(path, native))
        return kNoFile;
    // a link at the name is refused, and a FIFO or device opens without waiting for a writer
    // or a medium, only to be refused below: whatever the folder holds, no open blocks
    int fd;
    do
        fd = open(native, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kNoFile;
    struct stat st;
    int reason = EINVAL;
    if (fstat(fd, &st) != 0)
        reason = errno;
    else if (S_ISREG(st.st_mode))
        return (SysFile)fd;
    else if (S_ISDIR(st.st_mode))
        reason = EISDIR;
    close(fd);
    errno = reason;
    return kNoFile;
}

bool SysReadFile(SysFile file, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    SYS_FAULT_POINT(return false);
    char* p = (char*)buffer;
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = read((int)file, p + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *done = total;
            return false;
        }
        if (n == 0)
            break;
        total += (uint32_t)n;
    }
    *done = total;
    return true;
}

bool SysGetFileSize(SysFile file, uint32_t* size) {
    *size = 0;
    SYS_FAULT_POINT(return false);
    struct stat st;
    if (fstat((int)file, &st) != 0)
        return false;
    *size = (uint32_t)st.st_size;
    return true;
}

// Names are prefix + four hex digits + ".tmp", as on Windows; the file is created exclusively,
// so two launchers in one directory never share a name.
uint32_t SysGetTempFileName(const char* directory, const char* prefix, char* name) {
    name[0] = '\0';
    SYS_FAULT_POINT(return 0);
    // the next number to try, shared by the run's threads; it starts where the process's id
    // and the clock say, so that runs side by side rarely try the same names
    static uint32_t next;
    if (__atomic_load_n(&next, __ATOMIC_RELAXED) == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint32_t start = (uint32_t)getpid() * 2654435761u ^ (uint32_t)now.tv_nsec;
        uint32_t unset = 0;
        __atomic_compare_exchange_n(&next, &unset, start | 1, false, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED);
    }
    for (uint32_t tries = 0; tries < 0x10000; ++tries) {
        uint32_t number = __atomic_fetch_add(&next, 1, __ATOMIC_RELAXED) & 0xFFFF;
        if (number == 0)
            continue;
        int n = snprintf(name, kMaxPath, "%s%s%X.tmp", directory, prefix, (unsigned)number);
        if (n < 0 || n >= kMaxPath)
            break;
        char native[PATH_MAX];
        if (!NativePath(name, native))
            break;
        int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return number;
        }
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    name[0] = '\0';
    return 0;
}

bool SysCreateDirectory(const char* path) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    return NativePath(path, native) && mkdir(native, 0777) == 0;
}

bool SysRemoveDirectory(const char* path) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    return NativePath(path, native) && rmdir(native) == 0;
}

void SysMakeExecutable(const char* path) {
    SYS_FAULT_POINT_VOID();
    char native[PATH_MAX];
    struct stat st;
    if (NativePath(path, native) && stat(native, &st) == 0)
        chmod(native, (st.st_mode & 07777) | S_IXUSR);
}

bool SysIsDirectory(const char* path) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    struct stat st;
    return NativePath(path, native) && stat(native, &st) == 0 && S_ISDIR(st.st_mode);
}

bool SysPlaceFile(const char* from, const char* to) {
    SYS_FAULT_POINT(return false);
    char nativeFrom[PATH_MAX], nativeTo[PATH_MAX];
    if (!NativePath(from, nativeFrom) || !NativePath(to, nativeTo))
        return false;
    // the system call itself: the C library has its wrapper only from glibc 2.28 on
    if (syscall(SYS_renameat2, AT_FDCWD, nativeFrom, AT_FDCWD, nativeTo, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a new link fails where the name is taken.
    if (link(nativeFrom, nativeTo) != 0)
        return false;
    unlink(nativeFrom);
    return true;
}

void SysDeleteFilesNamed(const char* directory, const char*, bool (*chosen)(const char* name)) {
    SYS_FAULT_POINT_VOID();
    char native[PATH_MAX];
    if (!NativePath(directory, native))
        return;
    int fd = open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = fdopendir(fd);
    if (listing == NULL) {
        close(fd);
        return;
    }
    while (struct dirent* entry = readdir(listing)) {
        struct stat st;
        if (chosen(entry->d_name) && fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(fd, entry->d_name, 0);
    }
    closedir(listing);
}

bool SysSetFileMode(const char* path, uint32_t mode) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    return NativePath(path, native) && chmod(native, (mode_t)(mode & 0777)) == 0;
}
