// Why the last call failed (Windows): the launcher's diagnosis reads it, and the plug-in hands
// it to the launcher with its codec's result.
#include <windows.h>

#include "platform.h"

uint32_t SysLastError(void) {
    return GetLastError();
}

void SysSetLastError(uint32_t error) {
    SetLastError(error);
}
