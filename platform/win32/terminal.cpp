// Whether standard error is a console, on Windows (for sxe-pack's progress line).
#include <windows.h>

#include "platform.h"

bool SysErrorOutputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
