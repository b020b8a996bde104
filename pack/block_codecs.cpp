// Finding a block codec in the build's table, and the inflate row that every build shares.
#include "block_codecs.h"

#include "codecs/inflate/inflate_expand.h"
#include "package/package_format.h"
#include "zlib_stream.h"

const BlockCodec kInflateBlockCodec = {kCodecIdInflate, "inflate", ZlibCompress,
                                       ExpandInflateBlock};

const BlockCodec* FindBlockCodec(uint32_t id) {
    for (const BlockCodec& codec : BlockCodecs())
        if (codec.id == id)
            return &codec;
    return nullptr;
}

const BlockCodec* FindBlockCodec(const std::string& name) {
    for (const BlockCodec& codec : BlockCodecs())
        if (name == codec.name)
            return &codec;
    return nullptr;
}
