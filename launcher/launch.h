// The launch step: the packaged program, started with the launcher's arguments and waited for.
#pragma once

#include <stdint.h>

// How a launch ended.
enum LaunchOutcome {
    kLaunchEnded,      // the program ran and ended; its exit code is known
    kLaunchNotStarted, // it could not be started
    kLaunchCodeUnread  // it ran, but its exit code could not be read
};

// Starts target with the launcher's arguments and waits for it and every process it started.
// Its exit code goes into *exitCode where it ended; otherwise the system's error code for what
// failed goes into *error.
LaunchOutcome StartAndWait(const char* target, uint32_t* exitCode, uint32_t* error);
