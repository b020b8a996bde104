// The signals that ask a run to stop, and the mask the launcher had before it held them (posix).
#pragma once

#include <signal.h>

// The requests to stop: the terminal's interrupt, a termination, a hang-up.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The set of kStopSignals.
inline void StopSignals(sigset_t* set) {
    sigemptyset(set);
    for (int stop : kStopSignals)
        sigaddset(set, stop);
}

// The signal mask from before SysHoldStopRequests, in *mask; false while nothing is held.
bool MaskBeforeHolding(sigset_t* mask);

// Notes a request to stop that a handler caught (once the program has ended, no child takes
// it), for SysStopRequested; safe in a signal handler.
void NoteStopRequest(int signal);

// The request noted so, or 0.
int NotedStopRequest(void);
