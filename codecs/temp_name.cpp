// Temporary names.
#include "temp_name.h"

#include "platform.h"

uint32_t MakeTempName(const char* directory, char* name) {
    return SysGetTempFileName(directory, "sxe", name);
}
