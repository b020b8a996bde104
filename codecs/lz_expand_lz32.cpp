// The LZ expansion codec over the system's LZ32 library (Windows). LZ32 expands files, not
// memory, so the stored item first goes to a scratch file beside the output, and the
// size and CRC-32 of what it wrote are read back from the output: LZ32 lets no bytes pass
// through the caller.
#include "codec.h"
#include "package/byte_order.h"
#include "szdd.h"
#include "package/package_format.h"
#include "whole_file.h"

#include "platform_win32.h"
#include "text.h"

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
                                       const char* /*directory*/, const char* output,
                                       uint32_t limit, CodecResult* result) {
    *result = CodecResult{kCodecOk, 0, 0, 0};
    if (size >= kSzddHeaderSize && ReadLe32(source + kSzddLengthOffset) > limit) {
        result->status = kCodecTooLarge;
        return 0;
    }
    // named for the output, so that the run's journal, which lists the output, covers it; made
    // new, so that it is never a file of someone else's
    char scratch[kMaxPath];
    if (!JoinText(scratch, sizeof scratch, output, kScratchSuffix) || !SysCreateNewFile(scratch)) {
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
