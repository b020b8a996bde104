// What binding to old symbol versions cannot reach (see glibc_baseline.h): the start routine and
// the stat calls of the posix launcher, for systems from glibc 2.17 on.
//
// The C run-time's start file of glibc 2.34 and later calls __libc_start_main@GLIBC_2.34, which
// runs the program's initializers itself. The build sends that call here (ld --wrap), and it
// goes on to the oldest version, passing the initializers as older start files did.
//
// glibc 2.33 made stat, fstat, lstat and fstatat symbols of their own; before, they were inline
// calls of __xstat and its kin. The launcher defines them here as the system calls they are
// (the C library's struct stat is the kernel's on both processors); and renameat2, new in glibc
// 2.28, likewise.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

typedef void (*Initializer)(int, char**, char**);

extern "C" {

// the linker's bounds of the program's own initializers
extern Initializer __init_array_start[] __attribute__((visibility("hidden")));
extern Initializer __init_array_end[] __attribute__((visibility("hidden")));
void _init(void);

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, Initializer init,
                      void (*fini)(void), void (*rtldFini)(void), void* stackEnd);

static void RunInitializers(int argc, char** argv, char** environment) {
    _init();
    for (Initializer* f = __init_array_start; f < __init_array_end; ++f)
        (*f)(argc, argv, environment);
}

int __wrap___libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, Initializer,
                             void (*)(void), void (*rtldFini)(void), void* stackEnd) {
    return __libc_start_main(main, argc, argv, RunInitializers, 0, rtldFini, stackEnd);
}

int stat(const char* path, struct stat* status) noexcept {
    return (int)syscall(SYS_newfstatat, AT_FDCWD, path, status, 0);
}

int lstat(const char* path, struct stat* status) noexcept {
    return (int)syscall(SYS_newfstatat, AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

int fstat(int file, struct stat* status) noexcept {
    return (int)syscall(SYS_fstat, file, status);
}

int fstatat(int directory, const char* path, struct stat* status, int flags) noexcept {
    return (int)syscall(SYS_newfstatat, directory, path, status, flags);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags) noexcept {
    return (int)syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags);
}
}
