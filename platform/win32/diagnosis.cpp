// What went wrong, for the diagnosis (Windows): setting the error code, the system's text for
// one, and the diagnosis line itself: on the debugger's output, beneath the error box's text,
// and on standard error in the console launcher.
#include <windows.h>

#include "platform.h"
#include "platform_win32.h"

void SysSetLastError(uint32_t error) {
    SetLastError(error);
}

void SysErrorText(uint32_t error, char* store, uint32_t size) {
    if (size == 0)
        return;
    store[0] = '\0';
    if (error == 0)
        return;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             error, 0, store, size, NULL);
    // without its line end
    while (n > 0 && (store[n - 1] == '\r' || store[n - 1] == '\n' || store[n - 1] == ' '))
        store[--n] = '\0';
}

void SysWriteDiagnosis(const char* line) {
    bool failed = false;
    SYS_FAULT_POINT(failed = true);
    if (!failed) {
        OutputDebugStringA(line);
        if (RunsOnConsole())
            WriteErrorLine(line);
    }
    // a failed write still shows the box, without its line
    ShowHeldErrorBox(failed ? "" : line);
}
