// The launcher's entry: finds the package directory, runs the package, reports a failure.
#pragma once

#include <stdint.h>

// The text of the launcher's one error box.
extern const char kErrorText[];
extern const char kErrorCaption[];

// The launcher's own exit codes, as a shell gives them: a run that failed before its program
// could start, a program that could not be started, and a run stopped by signal N (128 + N).
const uint32_t kExitFailed = 125;
const uint32_t kExitCannotStart = 126;
const uint32_t kExitStopped = 128;

// Runs the package next to the launcher. Returns the packaged program's exit code after a run;
// after a failure, the error box and the exit codes above.
uint32_t RunLauncher(void);
