// Temporary names.
#include "temp_name.h"

#include "package/package_format.h"
#include "platform.h"

// Passes kTemporaryPrefix to the platform and returns its result unchanged.
uint32_t MakeTempName(const char* directory, char* name) {
    return SysGetTempFileName(directory, kTemporaryPrefix, name);
}
