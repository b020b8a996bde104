// Whole-file writes.
#include "whole_file.h"

#include "platform.h"

bool WriteBufferToFile(const unsigned char* buffer, uint32_t count, const char* path) {
    SysFile file = SysCreateForWrite(path);
    if (file == kNoFile)
        return false;
    uint32_t written = 0;
    bool ok = SysWriteFile(file, buffer, count, &written) && written == count;
    SysCloseFile(file);
    return ok;
}
