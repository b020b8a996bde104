// The LZ expansion codec with the project's own SZDD decoder, for systems without LZ32. It
// expands straight from memory into the output: no scratch file is needed, and the size and
// CRC-32 are taken as the blocks go to the file.
#include "codec.h"
#include "package/byte_order.h"
#include "package/crc32.h"
#include "szdd.h"

const bool kLzExpandsInParallel = true; // all of its state is the call's own

struct LzSink {
    SysFile file;
    CodecResult* result;
};

static bool WriteBlock(void* context, const unsigned char* bytes, uint32_t count) {
    LzSink* sink = (LzSink*)context;
    CodecResult* result = sink->result;
    uint32_t written = 0;
    if (!SysWriteFile(sink->file, bytes, count, &written)) {
        result->status = kCodecWriteFailed;
        result->error = SysLastError();
        return false;
    }
    result->crc = Crc32(result->crc, bytes, written);
    result->size += written;
    if (written == count)
        return true;
    result->status = kCodecShortWrite;
    return false;
}

int SXE_CODEC_CALL ExpandWithLzChecked(const unsigned char* source, uint32_t size, const char*,
                                       const char* output, uint32_t limit, CodecResult* result) {
    *result = CodecResult{kCodecOk, 0, 0, 0};
    // the header says how much the data gives, and the decoder gives exactly that or fails
    if (size >= kSzddHeaderSize && ReadLe32(source + kSzddLengthOffset) > limit) {
        result->status = kCodecTooLarge;
        return 0;
    }
    LzSink sink = {SysCreateForWrite(output), result};
    if (sink.file == kNoFile) {
        result->status = kCodecCannotCreate;
        result->error = SysLastError();
        return 0;
    }
    SzddStatus status = SzddExpand(source, size, WriteBlock, &sink);
    SysCloseFile(sink.file);
    if (status != kSzddOk && result->status == kCodecOk)
        result->status = kCodecDamaged;
    return result->status == kCodecOk ? 1 : 0;
}
