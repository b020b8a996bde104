// The block layout's catalog: written and read back, refused where damaged (each fault named),
// and cut into block pieces that give every entry's bytes exactly once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pack/catalog_writer.h"
#include "pack/pack_error.h"
#include "package/byte_order.h"
#include "package/catalog.h"

namespace {

// With the smallest block size, the small sizes below already span several blocks.
const uint32_t kBlock = kMinBlockSize;

// Entry k is named "dir/file" followed by k, with CRC 0x1000 + k. Its mode is 0755 when k is odd
// and 0 when k is even.
std::vector<CatalogRecord> Records(const std::vector<uint64_t>& sizes) {
    std::vector<CatalogRecord> records;
    for (size_t k = 0; k < sizes.size(); ++k)
        records.push_back(
            {"dir/file" + std::to_string(k), sizes[k], (uint32_t)(0x1000 + k), k % 2 ? 0755u : 0u});
    return records;
}

// Reads catalog; the status, and the entries in *entries.
uint32_t Read(const std::vector<uint8_t>& catalog, Catalog* header,
              std::vector<CatalogEntry>* entries) {
    // Entries are read only after the header is sound, into a vector sized by its entryCount.
    uint32_t status = ReadCatalogHeader(catalog.data(), catalog.size(), header);
    if (status != kCatalogSound)
        return status;
    entries->resize(header->entryCount);
    return ReadCatalogEntries(catalog.data(), catalog.size(), header, entries->data());
}

TEST(Catalog, ReadsBackWhatWasWritten) {
    // The sizes add up to 3·kBlock + 13, which is more than three blocks and so gives blockCount
    // 4. Entry 2 gets the longest name allowed.
    std::vector<CatalogRecord> records = Records({5, 0, 3 * kBlock + 7, 1});
    records[2].name = std::string(kMaxCatalogName, 'n');
    std::vector<uint8_t> bytes = WriteCatalog(records, 2, kBlock);
    Catalog header;
    std::vector<CatalogEntry> entries;
    ASSERT_EQ(Read(bytes, &header, &entries), kCatalogSound);
    EXPECT_EQ(header.blockSize, kBlock);
    EXPECT_EQ(header.program, 2u);
    EXPECT_EQ(header.streamSize, 3ull * kBlock + 13);
    EXPECT_EQ(header.blockCount, 4u);
    uint64_t offset = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(std::string(entries[k].name, entries[k].nameLength), records[k].name);
        EXPECT_EQ(entries[k].size, records[k].size);
        EXPECT_EQ(entries[k].crc, records[k].crc);
        EXPECT_EQ(entries[k].mode, records[k].mode);
        // Offsets run in order with no gaps: 0, 5, 5 and 3·kBlock + 12.
        EXPECT_EQ(entries[k].offset, offset);
        offset += records[k].size;
    }
    EXPECT_EQ(WriteCatalog(records, 2, kBlock), bytes) << "the same entries, the same bytes";
}

TEST(Catalog, TheWriterRefusesWhatTheFormatCannotHold) {
    // No entries at all, program index 1 with only one entry, a block size one past the largest, a
    // name one byte too long, and a size one byte more than kMaxBlocks blocks hold.
    EXPECT_THROW(WriteCatalog({}, 0, kBlock), PackError);
    EXPECT_THROW(WriteCatalog(Records({1}), 1, kBlock), PackError);
    EXPECT_THROW(WriteCatalog(Records({1}), 0, kMaxBlockSize + 1), PackError);
    std::vector<CatalogRecord> long_name = Records({1});
    long_name[0].name = std::string(kMaxCatalogName + 1, 'n');
    EXPECT_THROW(WriteCatalog(long_name, 0, kBlock), PackError);
    EXPECT_THROW(WriteCatalog(Records({(uint64_t)kMaxBlocks * kBlock + 1}), 0, kBlock), PackError);

    // the catalog is one block: of kMaxCatalogSize bytes, and not a byte more
    const size_t record = kCatalogEntryName + kMaxCatalogName;
    const size_t room = kMaxCatalogSize - kCatalogHeaderSize;
    // Entries with the longest names fill the room after the header. One last entry takes the
    // remainder, so the catalog comes out exactly kMaxCatalogSize bytes long, and one more name
    // byte must throw.
    std::vector<CatalogRecord> full(room / record,
                                    CatalogRecord{std::string(kMaxCatalogName, 'n')});
    full.push_back(CatalogRecord{std::string(room % record - kCatalogEntryName, 'l')});
    EXPECT_EQ(WriteCatalog(full, 0, kBlock).size(), kMaxCatalogSize);
    full.back().name += 'l';
    EXPECT_THROW(WriteCatalog(full, 0, kBlock), PackError);
}

TEST(Catalog, RefusesDamagedCatalogsNamingTheFault) {
    // A sound catalog of three entries in which 70000 bytes cross block boundaries. Each case
    // below changes one field of it.
    const std::vector<uint8_t> sound = WriteCatalog(Records({5, 70000, 1}), 0, kBlock);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t status;
    };
    auto with = [&](size_t at, std::vector<uint8_t> field) {
        std::vector<uint8_t> bytes = sound;
        for (size_t i = 0; i < field.size(); ++i)
            bytes[at + i] = field[i];
        return bytes;
    };
    // The four bytes of v in little-endian order, the order the catalog fields use.
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16),
                                    (uint8_t)(v >> 24)};
    };
    // The first entry begins right after the header.
    const size_t first = kCatalogHeaderSize;
    std::vector<uint8_t> trailing = sound;
    trailing.push_back(0);
    // Name lengths are two little-endian bytes: {0, 0x10} is 4096, named too long, and {0xFF,
    // 0x0F} is 4095, named past the end. A size byte of 0x80 in the top position means 2^63 bytes.
    // Mode 01000 is the first bit above the nine permission bits.
    std::vector<Case> cases = {
        {"nothing", {}, kCatalogNotACatalog},
        {"a header cut short", std::vector<uint8_t>(sound.begin(), sound.begin() + 19),
         kCatalogNotACatalog},
        {"another mark", with(0, {'S', 'X', 'E', 'C', 'A', 'T', '0', '2'}), kCatalogNotACatalog},
        {"blocks too small", with(kCatalogBlockSize, le32(kMinBlockSize - 1)), kCatalogBadHeader},
        {"blocks too large", with(kCatalogBlockSize, le32(kMaxBlockSize + 1)), kCatalogBadHeader},
        {"no entries", with(kCatalogEntryCount, le32(0)), kCatalogBadHeader},
        {"more entries than the format holds",
         with(kCatalogEntryCount, le32(kMaxCatalogEntries + 1)), kCatalogBadHeader},
        {"more entries than the bytes hold", with(kCatalogEntryCount, le32(1000)),
         kCatalogCutShort},
        {"no such program", with(kCatalogProgram, le32(3)), kCatalogBadHeader},
        {"a name of no bytes", with(first + kCatalogEntryNameLength, {0, 0}), kCatalogBadEntry},
        {"a name too long", with(first + kCatalogEntryNameLength, {0, 0x10}), kCatalogBadEntry},
        {"a name past the end", with(first + kCatalogEntryNameLength, {0xFF, 0x0F}),
         kCatalogCutShort},
        {"permission bits out of range", with(first + kCatalogEntryMode, le32(01000)),
         kCatalogBadEntry},
        {"more bytes than the blocks hold",
         with(first + kCatalogEntrySize, {0, 0, 0, 0, 0, 0, 0, 0x80}), kCatalogTooManyBlocks},
        {"a byte after the last entry", trailing, kCatalogTrailing},
    };
    // Every length from the whole header up to one byte short of the full catalog must read as cut
    // short, not as any other fault.
    for (size_t cut = kCatalogHeaderSize; cut < sound.size(); ++cut)
        cases.push_back({"cut short", std::vector<uint8_t>(sound.begin(), sound.begin() + cut),
                         kCatalogCutShort});
    for (const auto& c : cases) {
        Catalog header;
        std::vector<CatalogEntry> entries;
        EXPECT_EQ(Read(c.bytes, &header, &entries), c.status) << c.what << " " << c.bytes.size();
        // Every status has a text to show.
        EXPECT_STRNE(CatalogStatusText(c.status), "") << c.what;
    }
}

// Every block's pieces lie side by side from its start to its end, and each entry's pieces,
// over all blocks in order, give its bytes from first to last exactly once.
void ExpectPiecesCoverEverything(const std::vector<uint64_t>& sizes, const char* what) {
    std::vector<uint8_t> bytes = WriteCatalog(Records(sizes), 0, kBlock);
    Catalog header;
    std::vector<CatalogEntry> entries;
    ASSERT_EQ(Read(bytes, &header, &entries), kCatalogSound) << what;
    std::vector<uint64_t> given(sizes.size(), 0);
    for (uint32_t block = 0; block < header.blockCount; ++block) {
        uint64_t start;
        uint32_t length;
        BlockSpan(&header, block, &start, &length);
        // The cursor starts at the block's first entry, and each NextBlockPiece call moves it on.
        uint32_t cursor = FirstEntryOfBlock(&header, entries.data(), block);
        uint32_t filled = 0;
        BlockPiece piece;
        while (NextBlockPiece(&header, entries.data(), block, &cursor, &piece)) {
            // Pieces must follow one another in the block with no gaps and no zero-length pieces.
            // Each piece must continue its entry where the last piece of that entry ended, and
            // must sit at the same stream position counted from the block's start or from the
            // entry's start.
            ASSERT_EQ(piece.blockOffset, filled) << what << " block " << block;
            ASSERT_GT(piece.length, 0u) << what;
            ASSERT_EQ(piece.entryOffset, given[piece.entry]) << what << " entry " << piece.entry;
            ASSERT_EQ(start + piece.blockOffset, entries[piece.entry].offset + piece.entryOffset)
                << what;
            given[piece.entry] += piece.length;
            filled += piece.length;
        }
        // Each block must be filled exactly to the length BlockSpan gives, including a shorter
        // last block.
        EXPECT_EQ(filled, length) << what << " block " << block;
    }
    for (size_t k = 0; k < sizes.size(); ++k)
        EXPECT_EQ(given[k], sizes[k]) << what << " entry " << k;
}

TEST(Catalog, BlockPiecesGiveEveryEntryOnce) {
    // 3.5 blocks, so the last of its four blocks is half full.
    ExpectPiecesCoverEverything({3 * kBlock + kBlock / 2}, "one entry over four blocks");
    ExpectPiecesCoverEverything(std::vector<uint64_t>(500, 100), "many entries in one block");
    ExpectPiecesCoverEverything({0, kBlock, 0, 0, kBlock, 0}, "empty entries on the boundaries");
    ExpectPiecesCoverEverything({0}, "nothing but an empty entry");
    ExpectPiecesCoverEverything({kBlock - 1, 2, kBlock - 1}, "entries across each boundary");
    std::mt19937 generator(11);
    std::vector<uint64_t> sizes(3000);
    // Seed 11 fixes the mix. About a quarter of the entries take up to three blocks, and the rest
    // are under 2000 bytes.
    for (auto& size : sizes)
        size = generator() % 4 == 0 ? generator() % (3 * kBlock) : generator() % 2000;
    ExpectPiecesCoverEverything(sizes, "a random mix");
}

} // namespace
