// The LZ expansion codec over the system's LZ32 library (Windows). LZ32 expands files, not
// memory, so the stored item first goes to a scratch file in the package directory, and the
// size and CRC-32 of what it wrote are read back from the output: LZ32 lets no bytes pass
// through the caller.
#include "codec.h"
#include "package/byte_order.h"
#include "szdd.h"
#include "temp_name.h"
#include "whole_file.h"

#include "platform_win32.h"

const bool kLzExpandsInParallel = false;

// Expands scratch into output; false with result's status and error set otherwise.
static bool CopyExpanded(const char* scratch, const char* output, CodecResult* result) {
    int32_t from = SysLzOpenRead(scratch);
    if (from < 0) {
        *result = CodecResult{kCodecScratchFailed, SysLastError(), 0, 0};
        return false;
    }
    int32_t to = SysLzCreate(output);
    if (to < 0) {
        *result = CodecResult{kCodecCannotCreate, SysLastError(), 0, 0};
        SysLzClose(from);
        return false;
    }
    bool copied = SysLzCopy(from, to) >= 0;
    if (!copied)
        *result = CodecResult{kCodecDamaged, 0, 0, 0};
    SysLzClose(from);
    SysLzClose(to);
    return copied;
}

int SXE_CODEC_CALL ExpandWithLzChecked(const unsigned char* source, uint32_t size,
                                       const char* directory, const char* output, uint32_t limit,
                                       CodecResult* result) {
    *result = CodecResult{kCodecOk, 0, 0, 0};
    if (size >= kSzddHeaderSize && ReadLe32(source + kSzddLengthOffset) > limit) {
        result->status = kCodecTooLarge;
        return 0;
    }
    char scratch[kMaxPath];
    if (MakeTempName(directory, scratch) == 0) {
        *result = CodecResult{kCodecScratchFailed, SysLastError(), 0, 0};
        return 0;
    }
    bool done = false;
    if (!WriteBufferToFile(source, size, scratch))
        *result = CodecResult{kCodecScratchFailed, SysLastError(), 0, 0};
    else if (CopyExpanded(scratch, output, result))
        done = MeasureFile(output, limit, result);
    SysDeleteFile(scratch);
    return done ? 1 : 0;
}
