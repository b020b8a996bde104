// How the system spells names on Windows: in the process's code page, which every ANSI call
// converts through.
#include <windows.h>

#include "platform.h"

bool SysUsesUtf8Names(void) {
    SYS_FAULT_POINT(return false);
    return GetACP() == CP_UTF8;
}
