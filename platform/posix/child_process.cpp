// The packaged program as a child process (posix): started with the launcher's arguments,
// waited for with everything it started, its exit status read.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "paths.h"
#include "platform.h"
#include "platform_posix.h"
#include "signals.h"

extern char** environ;

static int argumentCount;
static char** arguments;

void SysSetArguments(int argc, char** argv) {
    argumentCount = argc;
    arguments = argv;
}

// While the child runs, the terminal's interrupt and quit reach it directly (they go to the
// whole process group), so the launcher ignores them and lives on to clean up; a termination
// or hang-up sent to the launcher alone is passed on to the child. Once the child has ended,
// it asks the launcher itself to stop: to end its waits and clean up.
static volatile sig_atomic_t childId;

static void PassSignalOn(int signal) {
    if (childId > 0)
        kill((pid_t)childId, signal);
    else
        NoteStopRequest(signal);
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
    // held already when the run holds them. An interrupt reaches the child from the terminal.
    sigset_t passed, original;
    StopSignals(&passed);
    sigdelset(&passed, SIGINT);
    sigprocmask(SIG_BLOCK, &passed, &original);
    MaskBeforeHolding(&original);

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
    StopSignals(&defaults);
    sigaddset(&defaults, SIGQUIT);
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
    if (error != 0)
        errno = error; // posix_spawn returns its reason rather than setting it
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
    // then every process the program started that is still running, unless asked to stop
    for (;;) {
        pid_t orphan = waitpid(-1, NULL, 0);
        if (orphan < 0 && (errno != EINTR || NotedStopRequest() != 0))
            break;
    }
}

bool SysGetExitCode(SysProcess* process, uint32_t* code) {
    SYS_FAULT_POINT(return false);
    if (!process->ended) {
        errno = ECHILD; // the wait failed: the program's end was never seen
        return false;
    }
    *code = process->status;
    return true;
}

void SysCloseProcess(SysProcess* process) {
    process->id = 0;
}
