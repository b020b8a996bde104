// Work that runs on several threads at once: CRC-32 from threads that all start at its first use,
// and sxe-pack's compression of entries in chunks on every core. The test command also runs
// these first and alone in a ThreadSanitizer build, where any unordered access fails them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "pack/block_packer.h"
#include "pack/entry_compressor.h"
#include "pack/pack_error.h"
#include "pack/zlib_stream.h"
#include "package/crc32.h"
#include "test_files.h"

namespace {

// All eight threads spin until go is set, so their first Crc32 calls overlap. Each result is
// checked against zlib's crc32, and every mismatch is counted atomically.
TEST(Threads, Crc32FromManyThreadsAtItsFirstUse) {
    const std::string data = TestData(100000, 3);
    const uint8_t* bytes = (const uint8_t*)data.data();
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // lengths below and above what the tables and the folding take, at every offset mod 16
            for (size_t size : {1, 15, 16, 63, 64, 1000, 99000}) {
                // For threads 0 to 7 this gives offsets 0, 37, ..., 259, so even the 99000-byte
                // run stays inside the 100000 bytes.
                size_t at = (size_t)t * 37 % 1000;
                uint32_t want = (uint32_t)crc32(0, bytes + at, (uInt)size);
                if (Crc32(0, bytes + at, size) != want)
                    ++wrong;
            }
        });
    // Set only after every thread exists, so none of them starts hashing early.
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The expanded bytes of a zlib item.
std::string Inflated(const std::vector<uint8_t>& stored) {
    std::string out;
    ZlibExpander expander([&out](const uint8_t* b, size_t n) {
        out.append((const char*)b, n);
        return true;
    });
    // The whole item is fed at once, and End runs only if Feed succeeded.
    EXPECT_TRUE(expander.Feed(stored.data(), stored.size()) && expander.End()) << expander.error();
    return out;
}

TEST(Threads, EntriesCompressedInChunksOnEveryCore) {
    ScratchDir dir;
    // several chunks of one file, an empty file, and one that ends within its first chunk
    const std::vector<std::string> contents = {TestData(5 << 19, 1), "", TestData(300000, 2),
                                               TestData((3 << 20) + 17, 4)};
    std::vector<EntrySource> sources;
    uint64_t total = 0;
    for (size_t k = 0; k < contents.size(); ++k) {
        std::string path = dir.File("entry" + std::to_string(k));
        WriteTestFile(path, contents[k]);
        sources.push_back(SourceOf(path));
        total += contents[k].size();
    }
    for (Codec codec : {Codec::Inflate, Codec::Lz}) {
        OutputFile out(dir.File("items"));
        ItemWriter writer(&out);
        Progress progress("packing", total, false);
        // The 3 passed here is why entry k is looked up at item id 3 + k below.
        CompressEntries(sources, codec, 3, &writer, &progress);
        // Closed before it is reread through its temporary path, so every written item is there to
        // read.
        out.Close();
        InputFile written(out.temporaryPath());
        for (size_t k = 0; k < contents.size(); ++k) {
            const StoredItem& item = writer.items().at(3 + (uint32_t)k);
            const std::string& want = contents[k];
            EXPECT_EQ(item.check.expandedSize, want.size()) << k;
            EXPECT_EQ(item.check.expandedCrc,
                      (uint32_t)crc32(0, (const uint8_t*)want.data(), (uInt)want.size()))
                << k;
            std::vector<uint8_t> stored = written.ReadRange(item.at, item.check.storedSize);
            EXPECT_EQ(item.check.storedCrc, Crc32(0, stored.data(), stored.size())) << k;
            // Only Inflate items are expanded back. Lz items are checked by their sizes and CRCs
            // alone.
            if (codec == Codec::Inflate)
                EXPECT_TRUE(Inflated(stored) == want) << k;
        }
    }
}

// A block codec that stores the bytes unchanged, so each block's expanded size equals its stored
// size and joining the blocks rebuilds the stream.
std::vector<uint8_t> Stored(const uint8_t* data, size_t size) {
    return std::vector<uint8_t>(data, data + size);
}

TEST(Threads, BlocksPackedOnEveryCoreGiveTheStreamAndEachEntrysCrc) {
    ScratchDir dir;
    // an entry over three blocks, an empty one, one inside a block, one across a boundary
    const std::vector<std::string> contents = {TestData(150000, 1), "", TestData(10, 2),
                                               TestData(200000, 3)};
    std::vector<EntrySource> sources;
    std::string stream;
    for (size_t k = 0; k < contents.size(); ++k) {
        std::string path = dir.File("entry" + std::to_string(k));
        WriteTestFile(path, contents[k]);
        sources.push_back(SourceOf(path));
        stream += contents[k];
    }
    OutputFile out(dir.File("items"));
    ItemWriter writer(&out);
    // kMinBlockSize cuts the 350010-byte stream into many blocks, some of which span entry
    // boundaries. No progress object is passed.
    std::vector<uint32_t> crcs = PackBlocks(sources, Stored, kMinBlockSize, &writer, nullptr);
    out.Close();
    InputFile written(out.temporaryPath());
    std::string joined;
    // Block items are numbered one after another from kFirstBlockItem. The loop stops at the first
    // missing id.
    for (uint32_t id = kFirstBlockItem; writer.items().count(id) != 0; ++id) {
        const StoredItem& item = writer.items().at(id);
        std::vector<uint8_t> stored = written.ReadRange(item.at, item.check.storedSize);
        EXPECT_EQ(item.check.expandedSize, stored.size()) << id;
        joined.append(stored.begin(), stored.end());
    }
    // Only block items are written here, so their count must be the stream length divided by
    // kMinBlockSize, rounded up.
    EXPECT_EQ(writer.items().size(), (stream.size() + kMinBlockSize - 1) / kMinBlockSize);
    EXPECT_TRUE(joined == stream);
    // The returned CRCs are one per entry, not one per block, and the empty entry included.
    for (size_t k = 0; k < contents.size(); ++k)
        EXPECT_EQ(crcs[k],
                  (uint32_t)crc32(0, (const uint8_t*)contents[k].data(), (uInt)contents[k].size()))
            << k;
}

TEST(Threads, ABlockFromAFileThatShrankFailsThePacking) {
    ScratchDir dir;
    std::string path = dir.File("entry");
    WriteTestFile(path, TestData(200000, 5));
    std::vector<EntrySource> sources = {SourceOf(path)};
    // The source is taken while the file holds 200000 bytes, then the file is cut to 1000 before
    // packing, so reading its blocks finds less than was recorded.
    WriteTestFile(path, TestData(1000, 5));
    OutputFile out(dir.File("items"));
    ItemWriter writer(&out);
    try {
        PackBlocks(sources, Stored, kMinBlockSize, &writer, nullptr);
        ADD_FAILURE() << "packed a file that changed";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("changed while it was packed"), std::string::npos)
            << e.what();
    }
}

TEST(BlockOrder, TheFewestBlocksInAnEvenNumberAllOfOneSize) {
    const uint64_t MiB = 1 << 20;
    struct Case {
        uint64_t stream;
        uint32_t size;
    } cases[] = {
        {0, kMinBlockSize},
        {1, kMinBlockSize},
        {10 * MiB, 10 * MiB},
        {32 * MiB, 32 * MiB},
        {32 * MiB + 1, 16 * MiB + kMinBlockSize},
        {50 * MiB, 25 * MiB},
        {64 * MiB + 1, 16 * MiB + kMinBlockSize}, // three would do: four share two workers
        {65 * MiB, (uint32_t)(65 * MiB / 4 + kMinBlockSize - 1) / kMinBlockSize * kMinBlockSize},
        {100 * MiB, 25 * MiB},
    };
    for (const auto& c : cases) {
        uint32_t size = EqualBlockSize(c.stream, kMaxBlockSize);
        EXPECT_EQ(size, c.size) << c.stream;
        // The fewest blocks is worked out independently: the stream over kMaxBlockSize, rounded up
        // and at least 1, then raised to even when more than one. The chosen size must give
        // exactly that count.
        uint64_t fewest = std::max<uint64_t>(1, (c.stream + kMaxBlockSize - 1) / kMaxBlockSize);
        if (fewest > 1 && fewest % 2 != 0)
            ++fewest; // several blocks come in even numbers
        EXPECT_EQ(std::max<uint64_t>(1, (c.stream + size - 1) / size), fewest) << c.stream;
    }
}

TEST(BlockOrder, FilesOfOneKindSideBySideThenByName) {
    std::vector<std::string> names = {"run.sh",     "lib/b.py", "README", "lib/a.PY",
                                      "data/x.bin", "lib/c.so", "a.py"};
    // StreamOrder returns indices into names.
    std::vector<size_t> order = StreamOrder(names);
    std::vector<std::string> ordered;
    for (size_t k : order)
        ordered.push_back(names[k]);
    // The expected order groups names by extension, with no extension first and "py" matching
    // "PY". Within a group they sort by full path, so a.py comes before lib/a.PY.
    EXPECT_EQ(ordered, (std::vector<std::string>{"README", "data/x.bin", "a.py", "lib/a.PY",
                                                 "lib/b.py", "run.sh", "lib/c.so"}));
}

} // namespace
