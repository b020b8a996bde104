// Whole-file writes and reads.
#include "whole_file.h"

#include "package/crc32.h"
#include "platform.h"

enum { kMeasureBlock = 32768 };

bool WriteBufferToFile(const unsigned char* buffer, uint32_t count, const char* path) {
    SysFile file = SysCreateForWrite(path);
    if (file == kNoFile)
        return false;
    uint32_t written = 0;
    // A single write call; a short write counts as failure even though the file keeps the bytes.
    bool ok = SysWriteFile(file, buffer, count, &written) && written == count;
    SysCloseFile(file);
    return ok;
}

bool MeasureFile(const char* path, uint32_t limit, CodecResult* result) {
    *result = CodecResult{kCodecOk, 0, 0, 0};
    SysFile file = SysOpenForRead(path);
    if (file == kNoFile) {
        *result = CodecResult{kCodecWriteFailed, SysLastError(), 0, 0};
        return false;
    }
    unsigned char block[kMeasureBlock];
    for (;;) {
        uint32_t got = 0;
        if (!SysReadFile(file, block, sizeof block, &got)) {
            *result = CodecResult{kCodecWriteFailed, SysLastError(), 0, 0};
            break;
        }
        // size never passes limit, so the subtraction cannot wrap. With limit 40000, after one
        // 32768-byte block 7232 remain, and a second full block fails.
        if (got > limit - result->size) {
            result->status = kCodecTooLarge;
            break;
        }
        result->crc = Crc32(result->crc, block, got);
        result->size += got;
        // A short read is taken as the end of the file; an empty file gives size 0 and CRC 0.
        if (got < sizeof block)
            break;
    }
    SysCloseFile(file);
    return result->status == kCodecOk;
}
