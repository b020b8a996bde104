// The launch step: the packaged program, started with the launcher's arguments and waited for.
#pragma once

#include <stdint.h>

// The exit code when the ended program's own cannot be read.
const uint32_t kExitCodeUnknown = 1;

// Starts target with the launcher's arguments and waits for it and every process it started.
// True when it ran, with its exit code in *exitCode; false when it could not be started, with
// the system's error code in *error.
bool StartAndWait(const char* target, uint32_t* exitCode, uint32_t* error);
