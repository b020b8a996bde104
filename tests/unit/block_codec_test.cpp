// The block codecs' shared contract: blocks that expand to what was packed, the same bytes from
// the same data, and short, overlong or oversized blocks refused rather than expanded.
#include "block_codec_test.h"

#include <random>

#include "codecs/codec.h"

std::vector<uint8_t> SourceText(size_t size) {
    static const char kLine[] = "def expand(block, offset):  # a line of a program's source\n";
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)kLine[i % (sizeof kLine - 1)] ^ (uint8_t)(i / 4096 % 3);
    return bytes;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = (uint8_t)generator();
    return bytes;
}

uint32_t ExpandInto(const BlockCodec& codec, const std::vector<uint8_t>& block, size_t capacity,
                    std::vector<uint8_t>* out) {
    out->assign(capacity, 0xA5);
    return codec.expand(block.data(), block.size(), out->data(), capacity);
}

TEST_P(BlockCodecTest, ExpandsToWhatWasPacked) {
    const BlockCodec& codec = GetParam();
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"nothing", {}},
        {"one byte", {0x42}},
        {"text", SourceText(200000)},
        {"zeros past the smallest window", std::vector<uint8_t>((1 << 20) + 1)},
        {"incompressible", RandomBytes(200000, 7)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block = codec.pack(c.data.data(), c.data.size());
        uint64_t declared = 0;
        ASSERT_TRUE(codec.declared(block.data(), block.size(), &declared)) << c.what;
        EXPECT_EQ(declared, c.data.size()) << c.what;
        std::vector<uint8_t> out;
        ASSERT_EQ(ExpandInto(codec, block, c.data.size(), &out), kCodecOk) << c.what;
        EXPECT_TRUE(out == c.data) << c.what;
        // the same data, the same block
        EXPECT_TRUE(codec.pack(c.data.data(), c.data.size()) == block) << c.what;
    }
    std::vector<uint8_t> text = SourceText(200000);
    EXPECT_LT(codec.pack(text.data(), text.size()).size(), text.size() / 20);
}

TEST_P(BlockCodecTest, RefusesShortOverlongAndOversizedBlocks) {
    const BlockCodec& codec = GetParam();
    std::vector<uint8_t> data = SourceText(100000);
    const std::vector<uint8_t> block = codec.pack(data.data(), data.size());
    std::vector<uint8_t> out;
    for (size_t cut : {(size_t)3, (size_t)13, block.size() / 2, block.size() - 1})
        EXPECT_EQ(ExpandInto(codec, std::vector<uint8_t>(block.begin(), block.begin() + cut),
                             data.size(), &out),
                  kCodecDamaged)
            << "cut short at " << cut;
    std::vector<uint8_t> longer = block;
    longer.push_back(0);
    EXPECT_EQ(ExpandInto(codec, longer, data.size(), &out), kCodecDamaged) << "a byte after it";
    EXPECT_EQ(ExpandInto(codec, block, data.size() - 1, &out), kCodecTooLarge)
        << "a store too small";
}
