// The LZMA codec's block: one stream that expands on its own into memory, the unit that the
// launcher's workers take side by side.
//
// A stored block, little-endian:
//   offset 0   5 bytes  the coder's properties: lc/lp/pb in one byte, then the dictionary size
//   offset 5   8 bytes  the expanded size; the stream carries no end mark
//   offset 13  ...      the coded bytes
// (the classic header of a single LZMA stream, which common tools read as well).
#pragma once

#include <stdint.h>

enum {
    kLzmaPropsOffset = 0,
    kLzmaPropsSize = 5,
    kLzmaExpandedSizeOffset = 5,
    kLzmaHeaderSize = 13,
};

// The largest dictionary a block is coded with: a block never reaches past it, so a larger one
// only costs the expanding side memory.
const uint32_t kLzmaMaxDictionary = 32u << 20;
