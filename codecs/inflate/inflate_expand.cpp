// One zlib stream expanded from memory into memory, in one call: the whole stream offered at
// once, the whole output given, so the stream must end exactly at the last byte of both.
#include "inflate_expand.h"

#include <zlib.h>

#include "codecs/codec.h"

uint32_t ExpandInflateBlock(const unsigned char* source, size_t size, unsigned char* output,
                            size_t expanded) {
    if (size > 0xFFFFFFFFu || expanded > 0xFFFFFFFFu)
        return kCodecDamaged;
    z_stream stream;
    unsigned char* fill = (unsigned char*)&stream;
    for (size_t i = 0; i < sizeof stream; ++i)
        fill[i] = 0; // zalloc, zfree and opaque null among them: zlib's own allocator
    stream.next_in = (Bytef*)source;
    stream.avail_in = (uInt)size;
    int begun = inflateInit(&stream);
    if (begun != Z_OK)
        return begun == Z_MEM_ERROR ? kCodecNoMemory : kCodecDamaged;
    unsigned char none; // zlib takes no null output, even for no bytes
    stream.next_out = output != NULL ? output : &none;
    stream.avail_out = (uInt)expanded;
    // Z_BUF_ERROR: the stream wants more output than expanded bytes, or more input than it has
    int status = inflate(&stream, Z_FINISH);
    uint32_t outcome = status == Z_MEM_ERROR ? kCodecNoMemory
                       : status == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0
                           ? kCodecOk
                           : kCodecDamaged;
    inflateEnd(&stream);
    return outcome;
}
