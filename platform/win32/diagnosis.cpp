// What went wrong, for the diagnosis: the system's error codes, their text, and the diagnosis
// line itself, on the debugger's output (Windows).
#include <windows.h>

#include "platform.h"

uint32_t SysLastError(void) {
    return GetLastError();
}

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
    SYS_FAULT_POINT_VOID();
    OutputDebugStringA(line);
}
