// The error box of a posix launcher: its text on standard error, as there is no window.
#include "platform.h"
#include "platform_posix.h"

void SysShowErrorBox(const char* text, const char*) {
    SYS_FAULT_POINT_VOID();
    WriteErrorLine(text);
}
