// Reading files, temporary names and directories on posix systems.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

uint64_t SysProcessSeed(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return ((uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec) ^ (uint64_t)getpid() << 40;
}

bool SysCreateNewFile(const char* path) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    if (!NativePath(path, native))
        return false;
    int fd;
    do
        fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool SysIsNameTakenError(uint32_t error) {
    return error == EEXIST;
}

// A path below the folder a run works in, opened level by level: parent is the directory that
// holds its last name, leaf (AT_FDCWD with the whole path where no level lies below the folder,
// which is taken as given).
struct Below {
    int parent;
    const char* leaf;
    char native[PATH_MAX];
};

// Closes what OpenBelow opened; errno stays as the call below the folder left it.
static void Let(Below* below) {
    int reason = errno;
    if (below->parent != AT_FDCWD)
        close(below->parent);
    errno = reason;
}

// Opens each directory level of path after its first folder bytes from the one above it,
// never through a link: a level swapped for a link, even now, is refused (ELOOP), never
// followed. False, with errno set, when a level cannot be entered.
static bool OpenBelow(const char* path, size_t folder, Below* below) {
    below->parent = AT_FDCWD;
    char* native = below->native;
    if (!NativePath(path, native)) {
        errno = ENAMETOOLONG;
        return false;
    }
    size_t length = strlen(native);
    while (length > 1 && native[length - 1] == '/') // a directory's path may end in one
        native[--length] = '\0';
    char* last = strrchr(native, '/');
    below->leaf = native;
    if (last == NULL || (size_t)(last - native) < folder)
        return true;
    below->leaf = last + 1;
    *last = '\0';
    char* level = native + folder;
    int fd = AT_FDCWD;
    if (folder > 0) {
        char saved = *level;
        *level = '\0';
        do
            fd = open(native, O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        *level = saved;
        if (fd < 0)
            return false;
    }
    while (level != NULL) {
        char* slash = strchr(level, '/');
        if (slash != NULL)
            *slash = '\0';
        int next;
        do
            next = openat(fd, level, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        while (next < 0 && errno == EINTR);
        struct stat st;
        if (next >= 0 && (fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
            close(next);
            next = -1;
            errno = ELOOP; // O_PATH opened the link itself
        }
        if (next < 0 && errno == ENOTDIR && fstatat(fd, level, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            errno = ELOOP;
        int reason = errno;
        if (fd != AT_FDCWD)
            close(fd);
        if (next < 0) {
            errno = reason;
            return false;
        }
        fd = next;
        if (slash != NULL)
            *slash = '/';
        level = slash != NULL ? slash + 1 : NULL;
    }
    below->parent = fd;
    return true;
}

bool SysIsLinkRefusedError(uint32_t error) {
    return error == ELOOP;
}

static int MakeDirectoryAt(int parent, const char* leaf) {
    return mkdirat(parent, leaf, 0777);
}

static int RemoveDirectoryAt(int parent, const char* leaf) {
    return unlinkat(parent, leaf, AT_REMOVEDIR);
}

// call(parent, leaf) on path below the folder; true when it returns 0.
static bool CallBelow(const char* path, size_t folder, int (*call)(int, const char*)) {
    Below below;
    if (!OpenBelow(path, folder, &below))
        return false;
    bool done = call(below.parent, below.leaf) == 0;
    Let(&below);
    return done;
}

bool SysCreateDirectory(const char* path, size_t folder) {
    SYS_FAULT_POINT(return false);
    return CallBelow(path, folder, MakeDirectoryAt);
}

bool SysRemoveDirectory(const char* path, size_t folder) {
    SYS_FAULT_POINT(return false);
    return CallBelow(path, folder, RemoveDirectoryAt);
}

void SysMakeExecutable(const char* path) {
    SYS_FAULT_POINT_VOID();
    char native[PATH_MAX];
    struct stat st;
    if (NativePath(path, native) && lstat(native, &st) == 0 && S_ISREG(st.st_mode))
        chmod(native, (st.st_mode & 07777) | S_IXUSR);
}

bool SysPlaceFile(const char* from, const char* to, size_t folder) {
    SYS_FAULT_POINT(return false);
    char nativeFrom[PATH_MAX];
    Below below;
    if (!NativePath(from, nativeFrom) || !OpenBelow(to, folder, &below))
        return false;
    // the system call itself: the C library has its wrapper only from glibc 2.28 on
    bool placed = syscall(SYS_renameat2, AT_FDCWD, nativeFrom, below.parent, below.leaf,
                          RENAME_NOREPLACE) == 0;
    // A file system without the no-replace rename: a new link fails where the name is taken.
    if (!placed && (errno == EINVAL || errno == ENOSYS) &&
        linkat(AT_FDCWD, nativeFrom, below.parent, below.leaf, 0) == 0) {
        unlink(nativeFrom);
        placed = true;
    }
    Let(&below);
    return placed;
}

SysNameHolds SysLookAtName(const char* path, size_t folder) {
    SYS_FAULT_POINT(return kNameOther);
    Below below;
    if (!OpenBelow(path, folder, &below))
        return errno == ENOENT ? kNameFree : kNameOther; // a level missing: so is the name
    struct stat st;
    SysNameHolds holds = kNameOther;
    if (fstatat(below.parent, below.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        holds = errno == ENOENT ? kNameFree : kNameOther;
    else if (S_ISDIR(st.st_mode))
        holds = kNameDirectory;
    else if (S_ISREG(st.st_mode))
        holds = kNameFile;
    Let(&below);
    return holds;
}

// True for a regular file or a directory; else false, with errno saying what it is: ELOOP for a
// link (SysIsLinkRefusedError), EINVAL for the rest.
static bool IsOwnKind(mode_t mode) {
    if (S_ISREG(mode) || S_ISDIR(mode))
        return true;
    errno = S_ISLNK(mode) ? ELOOP : EINVAL;
    return false;
}

// The identity of the regular file or directory that leaf names in the directory parent, a link
// there not followed: device, inode and, where the file system keeps it, the time it was made
// (a new file may be given the inode number of one just removed). False for anything else.
// statx through the system call itself: the C library has its wrapper only from glibc 2.28 on.
static bool Identify(int parent, const char* leaf, SysFileId* id) {
    struct statx stx;
    if (syscall(SYS_statx, parent, leaf, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &stx) == 0) {
        id->volume = (uint64_t)makedev(stx.stx_dev_major, stx.stx_dev_minor);
        id->index = stx.stx_ino;
        id->birth = (stx.stx_mask & STATX_BTIME)
                        ? (uint64_t)stx.stx_btime.tv_sec * 1000000000u + stx.stx_btime.tv_nsec
                        : 0;
        id->directory = S_ISDIR(stx.stx_mode);
        return IsOwnKind(stx.stx_mode);
    }
    struct stat st;
    if (errno != ENOSYS || fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    id->volume = (uint64_t)st.st_dev;
    id->index = (uint64_t)st.st_ino;
    id->birth = 0;
    id->directory = S_ISDIR(st.st_mode);
    return IsOwnKind(st.st_mode);
}

bool SysGetFileId(const char* path, size_t folder, SysFileId* id) {
    SYS_FAULT_POINT(return false);
    Below below;
    if (!OpenBelow(path, folder, &below))
        return false;
    bool known = Identify(below.parent, below.leaf, id);
    Let(&below);
    return known;
}

bool SysRemoveIfSame(const char* path, size_t folder, const SysFileId* id) {
    SYS_FAULT_POINT(return false);
    Below below;
    SysFileId found;
    if (!OpenBelow(path, folder, &below))
        return false;
    bool removed = Identify(below.parent, below.leaf, &found) && found.directory == id->directory &&
                   found.volume == id->volume && found.index == id->index &&
                   (id->birth == 0 || found.birth == id->birth) &&
                   unlinkat(below.parent, below.leaf, found.directory ? AT_REMOVEDIR : 0) == 0;
    Let(&below);
    return removed;
}

SysFile SysCreateNewForAppend(const char* path) {
    SYS_FAULT_POINT(return kNoFile);
    char native[PATH_MAX];
    if (!NativePath(path, native))
        return kNoFile;
    int fd;
    do
        fd = open(native, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kNoFile;
    // a new file: nobody else can hold its lock yet; it goes with the process
    flock(fd, LOCK_EX | LOCK_NB);
    return (SysFile)fd;
}

bool SysHeldElsewhere(SysFile file) {
    SYS_FAULT_POINT(return true);
    return flock((int)file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool SysOwnedByUser(SysFile file) {
    SYS_FAULT_POINT(return false);
    struct stat st;
    return fstat((int)file, &st) == 0 && st.st_uid == geteuid();
}

bool SysSetFileMode(const char* path, uint32_t mode) {
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    return NativePath(path, native) && chmod(native, (mode_t)(mode & 0777)) == 0;
}
