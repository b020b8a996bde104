// Finding a block codec in the build's table.
#include "block_codecs.h"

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
