// The zstd codec: the shared block contract, its window, and frames that are not one block.
#include "block_codec_test.h"
#include "codecs/codec.h"
#include "codecs/zstd/zstd_expand.h"
#include "codecs/zstd/zstd_format.h"
#include "codecs/zstd/zstd_pack.h"

// the frame header reader, to check the window a block was coded with
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace {

const CodecSides kZstd = {"zstd", PackZstdBlock, ExpandZstdBlock, ZstdBlockExpandedSize,
                          "SXE_ZSTD_MODULE"};

INSTANTIATE_TEST_SUITE_P(Zstd, BlockCodecTest, ::testing::Values(kZstd));

TEST(ZstdBlock, TheWindowFollowsTheDataUpToItsLimit) {
    for (size_t size : {(size_t)0, (size_t)5000, (size_t)(256 << 10) + 1}) {
        std::vector<uint8_t> data = RandomBytes(size, 3);
        std::vector<uint8_t> block = PackZstdBlock(data.data(), data.size());
        ZSTD_frameHeader header;
        ASSERT_EQ(ZSTD_getFrameHeader(&header, block.data(), block.size()), 0u) << size;
        EXPECT_LE(header.windowSize, std::max<size_t>(2 * size, 1 << kZstdMinWindowLog)) << size;
        EXPECT_LE(header.windowSize, 1ull << kZstdMaxWindowLog) << size;
    }
}

TEST(ZstdBlock, RefusesWhatIsNotOneSizedFrame) {
    std::vector<uint8_t> data = SourceText(100000);
    const std::vector<uint8_t> block = PackZstdBlock(data.data(), data.size());
    std::vector<uint8_t> out;
    std::vector<uint8_t> twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    EXPECT_EQ(ExpandInto(kZstd, twice, 2 * data.size(), &out), kCodecDamaged);
    // (a damaged byte inside the frame may well expand: the entries' CRC-32 catches that)
    std::vector<uint8_t> foreign = block;
    foreign[0] ^= 0x55;
    EXPECT_EQ(ExpandInto(kZstd, foreign, data.size(), &out), kCodecDamaged);
    std::vector<uint8_t> unsized(ZSTD_compressBound(data.size()));
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_outBuffer output = {unsized.data(), unsized.size(), 0};
    ZSTD_inBuffer input = {data.data(), data.size(), 0};
    ZSTD_compressStream2(context, &output, &input, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    unsized.resize(output.pos);
    EXPECT_EQ(ExpandInto(kZstd, unsized, data.size(), &out), kCodecDamaged);
}

} // namespace
