// Pausing the launcher (Windows).
#include <windows.h>

#include "platform.h"

void SysSleep(uint32_t milliseconds) {
    SYS_FAULT_POINT_VOID();
    Sleep(milliseconds);
}
