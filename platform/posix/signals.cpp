// Holding the requests to stop a run (posix signals), so that the run can undo what it made.
#include "signals.h"

#include "platform.h"

// The mask the launcher had before it held the stop requests: the program starts with it again.
// Process-wide, as a signal mask is.
static sigset_t unheldMask;
static bool holding;
static volatile sig_atomic_t noted;

void NoteStopRequest(int signal) {
    noted = signal;
}

int NotedStopRequest(void) {
    return noted;
}

bool MaskBeforeHolding(sigset_t* mask) {
    if (holding)
        *mask = unheldMask;
    return holding;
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
    if (noted != 0)
        return (uint32_t)noted;
    sigset_t pending;
    if (!holding || sigpending(&pending) != 0)
        return 0;
    for (int stop : kStopSignals)
        if (sigismember(&pending, stop) == 1)
            return (uint32_t)stop;
    return 0;
}
