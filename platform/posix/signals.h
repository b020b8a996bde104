// The signals that ask a run to stop, and the mask the launcher had before it held them (posix).
#pragma once

#include <signal.h>

// The requests to stop: SIGINT, SIGTERM and SIGHUP.
void StopSignals(sigset_t* set);

// The signal mask from before SysHoldStopRequests, in *mask; false while nothing is held.
bool MaskBeforeHolding(sigset_t* mask);
