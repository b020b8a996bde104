// The plug-in's word on why a call failed (Windows), which it hands to the launcher with its
// codec's result: the launcher's own are beside its diagnosis.
#include <windows.h>

#include "platform.h"

uint32_t SysLastError(void) {
    return GetLastError();
}
