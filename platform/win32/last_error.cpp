// Why the last call failed (Windows): the launcher's diagnosis reads it, and the plug-in hands
// it to the launcher with its codec's result. Setting it is the launcher's alone (diagnosis.cpp):
// the plug-in imports nothing it does not call.
#include <windows.h>

#include "platform.h"

uint32_t SysLastError(void) {
    return GetLastError();
}
