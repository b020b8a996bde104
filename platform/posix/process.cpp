// The launcher's own process, its image, libraries and the child process on posix systems.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "paths.h"
#include "platform.h"
#include "platform_posix.h"

extern char** environ;

static int argumentCount;
static char** arguments;

void SysSetArguments(int argc, char** argv) {
    argumentCount = argc;
    arguments = argv;
}

void SysShowErrorBox(const char* text, const char*) {
    SYS_FAULT_POINT_VOID();
    size_t length = strlen(text);
    if (write(2, text, length) == (ssize_t)length)
        (void)!write(2, "\n", 1);
}

// The signals that stop a run, and the mask the launcher had before it held them: the program
// starts with that mask again.
static sigset_t unheldMask;
static bool holding;

static void StopSignals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

void SysHoldStopRequests(void) {
    SYS_FAULT_POINT_VOID();
    sigset_t stops;
    StopSignals(&stops);
    if (sigprocmask(SIG_BLOCK, &stops, &unheldMask) == 0)
        holding = true;
}

uint32_t SysStopRequested(void) {
    SYS_FAULT_POINT(return 0);
    sigset_t pending;
    if (!holding || sigpending(&pending) != 0)
        return 0;
    static const int kStops[] = {SIGINT, SIGTERM, SIGHUP};
    for (int stop : kStops)
        if (sigismember(&pending, stop) == 1)
            return (uint32_t)stop;
    return 0;
}

void SysSetLastError(uint32_t error) {
    errno = (int)error;
}

uint32_t SysLastError(void) {
    return (uint32_t)errno;
}

void SysErrorText(uint32_t error, char* store, uint32_t size) {
    if (size == 0)
        return;
    snprintf(store, size, "%s", error != 0 ? strerror((int)error) : "");
}

void SysWriteDiagnosis(const char* line) {
    SYS_FAULT_POINT_VOID();
    size_t length = strlen(line);
    if (write(2, line, length) == (ssize_t)length)
        (void)!write(2, "\n", 1);
}

void SysSleep(uint32_t milliseconds) {
    SYS_FAULT_POINT_VOID();
    struct timespec pause = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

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

void SysUnlockFolder(SysFolderLock lock) {
    SYS_FAULT_POINT_VOID();
    close((int)lock); // the lock goes with the descriptor
}

bool SysMapOwnImage(const unsigned char** base, uint64_t* size) {
    static const unsigned char* image;
    static uint64_t imageSize;
    // Every look-up of an item comes here, so a test build can fail each one, as the
    // resource look-up of the other flavour can fail.
    SYS_FAULT_POINT(return false);
    if (image == NULL) {
        int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        void* view = MAP_FAILED;
        if (fstat(fd, &st) == 0 && st.st_size > 0)
            view = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (view == MAP_FAILED)
            return false;
        image = (const unsigned char*)view;
        imageSize = (uint64_t)st.st_size;
    }
    *base = image;
    *size = imageSize;
    return true;
}

SysModule SysLoadLibrary(const char* path) {
    SYS_FAULT_POINT(return NULL);
    char native[PATH_MAX];
    if (!NativePath(path, native))
        return NULL;
    return dlopen(native, RTLD_NOW | RTLD_LOCAL);
}

void* SysGetProcAddress(SysModule module, const char* name) {
    SYS_FAULT_POINT(return NULL);
    return dlsym(module, name);
}

void SysFreeLibrary(SysModule module) {
    SYS_FAULT_POINT_VOID();
    dlclose(module);
}

// While the child runs, the terminal's interrupt and quit reach it directly (they go to the
// whole process group), so the launcher ignores them and lives on to clean up; a termination
// or hang-up sent to the launcher alone is passed on to the child.
static volatile sig_atomic_t childId;

static void PassSignalOn(int signal) {
    if (childId > 0)
        kill((pid_t)childId, signal);
}

bool SysStartProcess(const char* path, SysProcess* process) {
    process->id = 0;
    process->status = 0;
    process->ended = false;
    SYS_FAULT_POINT(return false);
    char native[PATH_MAX];
    if (!NativePath(path, native) || arguments == NULL || argumentCount < 1)
        return false;

    // Until the child is known, a termination or hang-up waits, held; the stop requests are
    // held already when the run holds them.
    sigset_t passed, original;
    sigemptyset(&passed);
    sigaddset(&passed, SIGTERM);
    sigaddset(&passed, SIGHUP);
    sigprocmask(SIG_BLOCK, &passed, &original);
    if (holding)
        original = unheldMask;

    struct sigaction forward;
    memset(&forward, 0, sizeof forward);
    forward.sa_handler = PassSignalOn;
    sigemptyset(&forward.sa_mask);
    sigaction(SIGTERM, &forward, NULL);
    sigaction(SIGHUP, &forward, NULL);
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, NULL);
    sigaction(SIGQUIT, &ignore, NULL);

    // The child starts with default signal handling and the launcher's original mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &original);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Processes that the program leaves behind become the launcher's children, so that the
    // launcher can wait for them before it cleans up.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    char* launcherName = arguments[0];
    arguments[0] = native;
    pid_t pid = 0;
    int error = posix_spawn(&pid, native, NULL, &attributes, arguments, environ);
    arguments[0] = launcherName;
    posix_spawnattr_destroy(&attributes);

    if (error == 0) {
        childId = pid;
        process->id = pid;
    }
    sigprocmask(SIG_SETMASK, &original, NULL);
    return error == 0;
}

void SysWaitProcess(SysProcess* process) {
    SYS_FAULT_POINT_VOID();
    int status = 0;
    pid_t done;
    do
        done = waitpid((pid_t)process->id, &status, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        return;
    childId = 0;
    if (WIFEXITED(status))
        process->status = (uint32_t)WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        process->status = 128u + (uint32_t)WTERMSIG(status);
    process->ended = true;
    // then every process the program started that is still running
    for (;;) {
        pid_t orphan = waitpid(-1, NULL, 0);
        if (orphan < 0 && errno != EINTR)
            break;
    }
}

bool SysGetExitCode(SysProcess* process, uint32_t* code) {
    SYS_FAULT_POINT(return false);
    if (!process->ended)
        return false;
    *code = process->status;
    return true;
}

void SysCloseProcess(SysProcess* process) {
    process->id = 0;
}
