// The inflate plug-in's codec: expands one zlib stream from memory into a new file, or (the
// block export, codecs/inflate) into memory.
//
// The whole source is offered to zlib at once and never refilled, so every pass either makes
// progress or ends the call (zlib answers Z_BUF_ERROR when no progress is possible). Output
// goes to the file in writes of at most one pass, and its size and CRC-32 are taken as each
// pass goes out; a stream that gives more than the caller's limit ends at the pass that passes
// it, before that pass is written. After a failure nothing is left at the output path: a file
// that stood there was replaced when the output was created.
#include <zlib.h>

#include "codecs/codec.h"
#include "codecs/inflate/inflate_expand.h"
#include "package/crc32.h"
#include "platform.h"

enum { kPassSize = 0x8000 };

// Expands the stream into file, noting in result what came of it.
static void Inflate(z_stream* stream, unsigned char* buffer, SysFile file, uint32_t limit,
                    CodecResult* result) {
    for (;;) {
        stream->next_out = buffer;
        stream->avail_out = kPassSize;
        int status = inflate(stream, Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) {
            result->status = kCodecNoMemory;
            return;
        }
        if (status < 0 || status == Z_NEED_DICT) {
            result->status = kCodecDamaged;
            return;
        }
        uint32_t produced = kPassSize - stream->avail_out;
        if (produced > limit - result->size) {
            result->status = kCodecTooLarge;
            return;
        }
        uint32_t written = 0;
        if (!SysWriteFile(file, buffer, produced, &written)) {
            result->status = kCodecWriteFailed;
            result->error = SysLastError();
            return;
        }
        result->crc = Crc32(result->crc, buffer, written);
        result->size += written;
        if (written != produced) {
            result->status = kCodecShortWrite;
            return;
        }
        if (status == Z_STREAM_END)
            return;
    }
}

// Sets stream up over the whole source, with zlib's own allocation (the platform's, where the
// plug-in links no C library); inflateInit's result.
static int BeginStream(z_stream* stream, const unsigned char* source, uint32_t size) {
    unsigned char* fill = (unsigned char*)stream;
    for (size_t i = 0; i < sizeof *stream; ++i)
        fill[i] = 0; // zalloc, zfree and opaque null among them
    stream->next_in = (Bytef*)source;
    stream->avail_in = size;
    return inflateInit(stream);
}

extern "C" SXE_PLUGIN_VISIBLE int SXE_CODEC_CALL DllInflateChecked(const unsigned char* source,
                                                                   uint32_t size, const char*,
                                                                   const char* output,
                                                                   uint32_t limit,
                                                                   CodecResult* result) {
    *result = CodecResult{kCodecOk, 0, 0, 0};
    SysFile file = SysCreateForWrite(output);
    if (file == kNoFile) {
        result->status = kCodecCannotCreate;
        result->error = SysLastError();
        return 0;
    }

    z_stream stream;
    unsigned char* buffer = NULL;
    int begun = BeginStream(&stream, source, size);
    if (begun == Z_OK)
        buffer = (unsigned char*)SysAllocZeroed(kPassSize);
    if (buffer != NULL)
        Inflate(&stream, buffer, file, limit, result);
    else
        result->status = begun == Z_OK || begun == Z_MEM_ERROR ? kCodecNoMemory : kCodecDamaged;

    if (begun == Z_OK)
        inflateEnd(&stream);
    if (buffer != NULL)
        SysFree(buffer);
    SysCloseFile(file);
    if (result->status == kCodecOk)
        return 1;
    SysDeleteFile(output);
    return 0;
}

extern "C" SXE_PLUGIN_VISIBLE int SXE_CODEC_CALL DllInflate(const unsigned char* source,
                                                            uint32_t size, const char* directory,
                                                            const char* output) {
    CodecResult result;
    return DllInflateChecked(source, size, directory, output, kCodecNoLimit, &result);
}

// The block export, over the codec's expanding side.
extern "C" SXE_PLUGIN_VISIBLE int SXE_CODEC_CALL DllExpandBlock(const unsigned char* source,
                                                                uint32_t size,
                                                                unsigned char* output,
                                                                uint32_t expanded,
                                                                CodecResult* result) {
    return BlockOutcome(ExpandInflateBlock(source, size, output, expanded), expanded, result);
}
