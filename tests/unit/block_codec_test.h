// The contract every block codec meets (a block expands on its own into memory, to exactly the
// size it declares), tested once for all of them: each codec's own test file instantiates
// BlockCodecTest with its sides.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

// A codec's sides as the tests reach them: its packing side, its expanding side where one is
// built into the tests (else null), the size a block declares where the codec has one (else
// null), and the variable naming its plug-in's built file (the block export is tested through
// it wherever the variable is set).
struct CodecSides {
    const char* name;
    std::vector<uint8_t> (*pack)(const uint8_t* data, size_t size);
    uint32_t (*expand)(const unsigned char* source, size_t size, unsigned char* output,
                       size_t expanded);
    bool (*declared)(const unsigned char* source, size_t size, uint64_t* expanded);
    const char* pluginVariable;
};

inline std::ostream& operator<<(std::ostream& out, const CodecSides& codec) {
    return out << codec.name;
}

class BlockCodecTest : public ::testing::TestWithParam<CodecSides> {};

// Bytes that a codec can do much with (lines of a program's source) or nothing with.
std::vector<uint8_t> SourceText(size_t size);
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);

// Expands block with codec into a store of expanded bytes, through the built-in side and the
// plug-in, each where there is one, and expects both to agree; the status, and the bytes in
// *out. Skips the test where neither is there.
uint32_t ExpandInto(const CodecSides& codec, const std::vector<uint8_t>& block, size_t expanded,
                    std::vector<uint8_t>* out);
