// The block codecs that sxe-pack packs and reads (the block layout), by the name that
// --codec takes and the id that packages record. A codec is one entry of this table; which
// codecs a build of sxe-pack has is the build's choice (block_codecs_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BlockCodec {
    uint32_t id; // a CodecId (package_format.h)
    const char* name;
    // the stored block for size bytes at data, the same bytes for the same data
    std::vector<uint8_t> (*pack)(const uint8_t* data, size_t size);
    // expands the block at source into exactly expanded bytes at output; a CodecStatus
    uint32_t (*expand)(const unsigned char* source, size_t size, unsigned char* output,
                       size_t expanded);
};

// The codec that packages record as id, or that --codec calls name; nullptr where this build
// has none such.
const BlockCodec* FindBlockCodec(uint32_t id);
const BlockCodec* FindBlockCodec(const std::string& name);

// Every block codec that this build has.
const std::vector<BlockCodec>& BlockCodecs();

// The inflate codec's row, which every build has: zlib streams at level 9, one a block, for
// packages whose names outgrow the items layout's manifest.
extern const BlockCodec kInflateBlockCodec;
