// The LZMA codec: the shared block contract, and what its own header may lie about.
#include <cstring>

#include "block_codec_test.h"
#include "codecs/codec.h"
#include "codecs/lzma/lzma_expand.h"
#include "codecs/lzma/lzma_format.h"
#include "codecs/lzma/lzma_pack.h"

namespace {

// The codec's pack, expand and size functions bundled for the shared BlockCodecTest suite, with
// the module name carried along as given.
const CodecSides kLzma = {"lzma", PackLzmaBlock, ExpandLzmaBlock, LzmaBlockExpandedSize,
                          "SXE_LZMA_MODULE"};

INSTANTIATE_TEST_SUITE_P(Lzma, BlockCodecTest, ::testing::Values(kLzma));

TEST(LzmaBlock, TheDictionaryFollowsTheDataUpToItsLimit) {
    // Sizes: empty, small, and one byte past 256 KiB, so the floor, the doubling cap and
    // kLzmaMaxDictionary each get exercised.
    for (size_t size : {(size_t)0, (size_t)5000, (size_t)(256 << 10) + 1}) {
        std::vector<uint8_t> data(size, 'x');
        std::vector<uint8_t> block = PackLzmaBlock(data.data(), data.size());
        uint32_t dictionary = 0;
        // The four bytes right after the properties byte are read as the dictionary size, in host
        // byte order.
        std::memcpy(&dictionary, block.data() + kLzmaPropsOffset + 1, 4);
        EXPECT_GE(dictionary, size) << size;
        // For example, 5000 bytes must give a dictionary of 5000 to 10000 bytes, while an empty
        // input may use up to 4096.
        EXPECT_LE(dictionary, std::max<size_t>(2 * size, 1 << 12)) << size;
        EXPECT_LE(dictionary, kLzmaMaxDictionary) << size;
    }
}

TEST(LzmaBlock, RefusesAHeaderThatLies) {
    std::vector<uint8_t> data = SourceText(100000);
    const std::vector<uint8_t> block = PackLzmaBlock(data.data(), data.size());
    std::vector<uint8_t> out;
    std::vector<uint8_t> size = block;
    size[kLzmaExpandedSizeOffset] ^= 1; // one byte more or less than the stream holds
    // Room for one byte more than the data means a larger claimed size can fail only by
    // disagreeing with the stream, not for lack of output space.
    EXPECT_EQ(ExpandInto(kLzma, size, data.size() + 1, &out), kCodecDamaged);
    std::vector<uint8_t> huge = block;
    huge[kLzmaExpandedSizeOffset + 7] = 0x7F;
    EXPECT_EQ(ExpandInto(kLzma, huge, data.size(), &out), kCodecDamaged);
    std::vector<uint8_t> settings = block;
    settings[kLzmaPropsOffset] = 225; // lc/lp/pb out of range
    EXPECT_EQ(ExpandInto(kLzma, settings, data.size(), &out), kCodecDamaged);
}

} // namespace
