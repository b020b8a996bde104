// Requests to stop a run (Windows): none reach a GUI program. The console launcher shares its
// console with the program, which gets Ctrl+C and Ctrl+Break itself; the launcher lets them
// pass, so that it outlives the program and cleans up.
#include <windows.h>

#include "platform.h"
#include "platform_win32.h"

static BOOL WINAPI LetPass(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

void SysHoldStopRequests(void) {
    if (RunsOnConsole())
        SetConsoleCtrlHandler(LetPass, TRUE);
}

uint32_t SysStopRequested(void) {
    return 0;
}
