// SZDD mode 'A' compression (the format is described in codecs/szdd.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses data into SZDD mode 'A' that every reader takes: matches of at most 16 bytes, the
// exact expanded length in the header, nothing after the data. The parse is optimal in bits for
// the matches that the match finder sees.
std::vector<uint8_t> SzddCompress(const uint8_t* data, size_t size);

// The same in pieces, for data that is not in memory at once: the header, then the items of
// each chunk (which threads may encode side by side), then their groups, in order.
std::vector<uint8_t> SzddHeader(uint64_t length);

// The items (literals and copies) of one chunk, before they are grouped under flag bytes.
struct SzddItems {
    std::vector<uint8_t> bytes;   // one byte a literal, two a copy
    std::vector<uint8_t> literal; // per item: 1 a literal, 0 a copy
};

// Encodes window[history, history + size), which starts windowStart bytes into the data; the
// history before it (up to 4 KiB) is what copies may reach back into. Chunks that start at
// multiples of 64 KiB give the bytes that SzddCompress gives for the whole.
void SzddEncodeChunk(const uint8_t* window, size_t history, size_t size, uint64_t windowStart,
                     SzddItems* out);

// Puts the items of consecutive chunks under flag bytes; a group may span two chunks.
class SzddGroupWriter {
  public:
    // Appends every group completed so far to out.
    void Add(const SzddItems& items, std::vector<uint8_t>* out);
    // Appends the last, partial group.
    void Finish(std::vector<uint8_t>* out);

  private:
    uint8_t group_[1 + 2 * 8];
    int used_ = 0, count_ = 0;
};
