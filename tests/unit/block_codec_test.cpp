// The block codecs' shared contract: blocks that expand to what was packed, the same bytes from
// the same data, and short, overlong or other-sized blocks refused rather than expanded.
#include "block_codec_test.h"

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "codecs/codec.h"

// Repeats kLine, leaving out its terminator, and XORs each byte with (i / 4096) % 3. For example,
// byte 5000 is XORed with 1, byte 8192 with 2 and byte 12288 with 0. The text stays highly
// compressible but never becomes one single repeat.
std::vector<uint8_t> SourceText(size_t size) {
    static const char kLine[] = "def expand(block, offset):  # a line of a program's source\n";
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)kLine[i % (sizeof kLine - 1)] ^ (uint8_t)(i / 4096 % 3);
    return bytes;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    // Fixed seeds give the same bytes on every run; each byte is the low eight bits of one output.
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = (uint8_t)generator();
    return bytes;
}

// The plug-in's block export, loaded once for each variable; null where the variable is unset,
// a failure where it names no loadable plug-in with the export.
static BlockExpander Plugin(const char* variable) {
    // The cache is keyed by variable name and keeps failures as null too. The EXPECT_NE below
    // therefore fires only on the first load, and later calls return null silently. The variable
    // is still read on every call before the cache is consulted.
    static std::map<std::string, BlockExpander> loaded;
    const char* path = variable != nullptr ? std::getenv(variable) : nullptr;
    if (path == nullptr)
        return nullptr;
    auto known = loaded.find(variable);
    if (known != loaded.end())
        return known->second;
    // The module is never freed, so a cached export stays callable for the rest of the run.
    SysModule module = SysLoadLibrary(path);
    BlockExpander expander =
        module != nullptr ? (BlockExpander)SysGetProcAddress(module, SXE_BLOCK_EXPORT) : nullptr;
    EXPECT_NE(expander, nullptr) << path << " did not load or lacks " << SXE_BLOCK_EXPORT;
    loaded[variable] = expander;
    return expander;
}

uint32_t ExpandInto(const CodecSides& codec, const std::vector<uint8_t>& block, size_t expanded,
                    std::vector<uint8_t>* out) {
    // Built-in output starts as 0xA5 and plug-in output as 0x5A. Bytes that an expander leaves
    // unwritten therefore differ between the two sides, and they differ from the packed data, so
    // the comparisons catch them.
    out->assign(expanded, 0xA5);
    uint32_t status = kCodecOk;
    bool expandedOnce = false;
    if (codec.expand != nullptr) {
        status = codec.expand(block.data(), block.size(), out->data(), expanded);
        expandedOnce = true;
    }
    if (BlockExpander plugin = Plugin(codec.pluginVariable)) {
        std::vector<uint8_t> through(expanded, 0x5A);
        // Every field is preset to 0xFFFF, so a plug-in that fails to set the status or the size
        // cannot pass the checks below by chance.
        CodecResult result = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        int done = plugin(block.data(), (uint32_t)block.size(), through.data(), (uint32_t)expanded,
                          &result);
        // The export's contract is to return 1 exactly when the status is kCodecOk, and to give a
        // size equal to expanded when it succeeds and 0 when it fails.
        EXPECT_EQ(done, result.status == kCodecOk ? 1 : 0);
        EXPECT_EQ(result.size, result.status == kCodecOk ? expanded : 0u);
        if (expandedOnce) {
            EXPECT_EQ(result.status, status) << "the plug-in and the built-in side differ";
            if (status == kCodecOk)
                EXPECT_TRUE(through == *out) << "the plug-in and the built-in side differ";
        } else {
            // With no built-in side, the plug-in's status and bytes become the result.
            status = result.status;
            *out = through;
            expandedOnce = true;
        }
    }
    // SKIP_WITHOUT_EXPANDER normally stops a test before it reaches this point.
    if (!expandedOnce)
        ADD_FAILURE() << codec.name << ": no expanding side here";
    return status;
}

// Skips a test of a codec whose expanding side is neither built in nor loadable here.
#define SKIP_WITHOUT_EXPANDER(codec)                                                               \
    if ((codec).expand == nullptr &&                                                               \
        ((codec).pluginVariable == nullptr || std::getenv((codec).pluginVariable) == nullptr))     \
    GTEST_SKIP() << (codec).pluginVariable << " names no plug-in"

TEST_P(BlockCodecTest, ExpandsToWhatWasPacked) {
    const CodecSides& codec = GetParam();
    SKIP_WITHOUT_EXPANDER(codec);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"nothing", {}},
        {"one byte", {0x42}},
        {"text", SourceText(100000)},
        {"zeros past the smallest window", std::vector<uint8_t>((64 << 10) + 1)},
        {"incompressible", RandomBytes(100000, 7)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block = codec.pack(c.data.data(), c.data.size());
        uint64_t declared = 0;
        // The declared size is checked only for codecs whose blocks carry one.
        if (codec.declared != nullptr) {
            ASSERT_TRUE(codec.declared(block.data(), block.size(), &declared)) << c.what;
            EXPECT_EQ(declared, c.data.size()) << c.what;
        }
        std::vector<uint8_t> out;
        ASSERT_EQ(ExpandInto(codec, block, c.data.size(), &out), kCodecOk) << c.what;
        EXPECT_TRUE(out == c.data) << c.what;
        // the same data, the same block
        EXPECT_TRUE(codec.pack(c.data.data(), c.data.size()) == block) << c.what;
    }
    std::vector<uint8_t> text = SourceText(100000);
    // 100000 bytes of source text must pack to fewer than 5000 bytes.
    EXPECT_LT(codec.pack(text.data(), text.size()).size(), text.size() / 20);
}

TEST_P(BlockCodecTest, RefusesShortOverlongAndOtherSizedBlocks) {
    const CodecSides& codec = GetParam();
    SKIP_WITHOUT_EXPANDER(codec);
    std::vector<uint8_t> data = SourceText(100000);
    const std::vector<uint8_t> block = codec.pack(data.data(), data.size());
    std::vector<uint8_t> out;
    // Each cut keeps a prefix of the block: 3 bytes, 13 bytes, half of it, or all but its last
    // byte. Every prefix must be refused as damaged, not expanded into a short result.
    for (size_t cut : {(size_t)3, (size_t)13, block.size() / 2, block.size() - 1})
        EXPECT_EQ(ExpandInto(codec, std::vector<uint8_t>(block.begin(), block.begin() + cut),
                             data.size(), &out),
                  kCodecDamaged)
            << "cut short at " << cut;
    std::vector<uint8_t> longer = block;
    longer.push_back(0);
    EXPECT_EQ(ExpandInto(codec, longer, data.size(), &out), kCodecDamaged) << "a byte after it";
    // A sound block must also be refused when the caller expects one byte fewer or one byte more
    // than it holds.
    for (size_t expanded : {data.size() - 1, data.size() + 1})
        EXPECT_EQ(ExpandInto(codec, block, expanded, &out), kCodecDamaged)
            << "expected to give " << expanded << " bytes";
}
