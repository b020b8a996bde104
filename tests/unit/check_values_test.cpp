// Check values: the CRC-32 against zlib's, the check table of Windows packages and the posix
// item table, each written and read back, and refused once damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "package/appended_format.h"
#include "package/crc32.h"
#include "package/item_check.h"

namespace {

// Fills size bytes from each index times a fixed constant, shifted right 11 bits, so every run
// gets the same bytes without a random source and neighbouring bytes differ.
std::vector<unsigned char> Pattern(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (unsigned char)((i * 2654435761u) >> 11);
    return bytes;
}

// Compares against zlib's crc32 at start offsets 0 to 16 and lengths 0 to 299, so every short and
// unaligned run is hit, then once over the full 1 MiB.
TEST(Crc32, MatchesZlibAtEveryLengthAndAlignmentAndWhenContinued) {
    std::vector<unsigned char> bytes = Pattern(1 << 20);
    for (size_t offset = 0; offset < 17; ++offset) {
        for (size_t n = 0; n < 300; ++n) {
            const unsigned char* p = bytes.data() + offset;
            ASSERT_EQ(Crc32(0, p, n), crc32(0, p, (uInt)n)) << offset << " " << n;
            // Continuation: the CRC of the first n/3 bytes is passed in as the starting value for
            // the rest, e.g. n = 10 splits 3 + 7, and the result must equal the one-call CRC.
            ASSERT_EQ(Crc32(Crc32(0, p, n / 3), p + n / 3, n - n / 3), crc32(0, p, (uInt)n));
        }
    }
    EXPECT_EQ(Crc32(0, bytes.data(), bytes.size()), crc32(0, bytes.data(), (uInt)bytes.size()));
    // The CRC-32 of the nine ASCII digits is the standard check value, which pins the polynomial
    // and final inversion without relying on zlib.
    EXPECT_EQ(Crc32(0, (const unsigned char*)"123456789", 9), 0xCBF43926u);
}

// A file written piece by piece by several threads: its CRC-32 from the pieces', in any order.
TEST(Crc32, OfPiecesInAnyOrderIsTheWholesCrc) {
    std::vector<unsigned char> bytes = Pattern(300000);
    struct Case {
        const char* what;
        std::vector<size_t> cuts; // where pieces start, after the first at 0
    };
    const Case cases[] = {
        {"one piece", {}},
        {"an empty piece among others", {10, 10, 5000}},
        {"a piece of one byte at each end", {1, 299999}},
        {"many pieces", {7, 64, 65536, 65537, 131072, 200000, 299990}},
    };
    for (const Case& c : cases) {
        // Piece k runs from starts[k] to the next start or the end; e.g. cuts {10, 10, 5000} give
        // [0,10), an empty [10,10), [10,5000) and [5000,300000).
        std::vector<size_t> starts = {0};
        starts.insert(starts.end(), c.cuts.begin(), c.cuts.end());
        uint32_t shares = 0;
        // last piece first: the order must not count
        for (size_t k = starts.size(); k-- > 0;) {
            // The loop's k-- > 0 visits size-1 down to 0 without unsigned wrap-around; each share
            // takes the piece's CRC, its length and the count of bytes after it (0 for the last
            // piece), and XOR makes the order irrelevant.
            size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
            size_t size = end - starts[k];
            shares ^=
                Crc32Share(Crc32(0, bytes.data() + starts[k], size), size, bytes.size() - end);
        }
        EXPECT_EQ(Crc32OfShares(shares, bytes.size()), crc32(0, bytes.data(), (uInt)bytes.size()))
            << c.what;
    }
    // With no bytes the combination gives 0, the CRC-32 of empty input.
    EXPECT_EQ(Crc32OfShares(0, 0), 0u) << "no bytes";
    // a whole of more than 4 GiB, a piece and then zeros: the counts are 64-bit (zlib's
    // combination takes them as its z_off_t, where that is as wide)
    if (sizeof(z_off_t) >= 8) {
        // 5 GiB plus 3 does not fit in 32 bits, so a narrower count inside the shares would give a
        // different CRC.
        const uint64_t huge = (5ull << 30) + 3;
        const uint32_t piece = Crc32(0, bytes.data(), 100);
        // Crc32OfShares with no shares serves here as the CRC-32 of that many zero bytes, the
        // second operand crc32_combine needs.
        const uint32_t zeros = Crc32OfShares(0, huge - 100);
        // One 100-byte piece followed by zeros: its share carries huge - 100 trailing bytes, and
        // the result must match zlib combining the piece with the zeros' CRC.
        EXPECT_EQ(Crc32OfShares(Crc32Share(piece, 100, huge - 100), huge),
                  (uint32_t)crc32_combine(piece, zeros, (z_off_t)(huge - 100)));
    }
}

TEST(CheckTable, ReadsBackWhatWasWrittenAndRefusesDamage) {
    // Fields as the assertions read them: item number, stored size, a CRC (the appended test fills
    // it from the stored bytes), expanded size and expanded CRC.
    const ItemCheck records[] = {
        {1, 10, 0x11, 0, 0}, {2, 20, 0x22, 200, 0x2222}, {3, 30, 0x33, 300, 0x3333}};
    std::vector<unsigned char> table(CheckTableSize(3));
    const PackageKind kind = {kCodecIdLzma, kLayoutBlocks};
    WriteCheckTable(&kind, records, 3, table.data());
    ItemCheck got;
    // Lookup is by the first field, so 2 finds the second record, while 4, absent from an intact
    // table, is missing rather than damaged.
    ASSERT_EQ(FindItemCheck(table.data(), (uint32_t)table.size(), 2, &got), kCheckFound);
    EXPECT_EQ(got.storedSize, 20u);
    EXPECT_EQ(got.expandedCrc, 0x2222u);
    EXPECT_EQ(FindItemCheck(table.data(), (uint32_t)table.size(), 4, &got), kCheckMissing);
    PackageKind read = {};
    ASSERT_TRUE(ReadCheckKind(table.data(), (uint32_t)table.size(), &read));
    EXPECT_EQ(read.codec, (uint32_t)kCodecIdLzma);
    EXPECT_EQ(read.layout, (uint32_t)kLayoutBlocks);

    // the first version, without codec and layout, is still read: it records neither
    std::vector<unsigned char> v1(table.begin(), table.begin() + kCheckHeaderSizeV1);
    // Builds a first-version table: the shorter V1 header, the same records after it, the V1 magic
    // and a recomputed body CRC, so that only the version differs.
    v1.insert(v1.end(), table.begin() + kCheckHeaderSize, table.end());
    std::copy(kCheckMagicV1, kCheckMagicV1 + kCheckMagicSize, v1.begin());
    uint32_t crc = Crc32(0, v1.data() + kCheckHeaderSizeV1, v1.size() - kCheckHeaderSizeV1);
    // The CRC is stored little-endian, lowest byte first, at kCheckCrcOffset.
    for (int i = 0; i < 4; ++i)
        v1[kCheckCrcOffset + i] = (unsigned char)(crc >> (8 * i));
    ASSERT_EQ(FindItemCheck(v1.data(), (uint32_t)v1.size(), 3, &got), kCheckFound);
    EXPECT_EQ(got.expandedCrc, 0x3333u);
    ASSERT_TRUE(ReadCheckKind(v1.data(), (uint32_t)v1.size(), &read));
    EXPECT_EQ(read.codec, 0u);
    EXPECT_EQ(read.layout, 0u);
    // any byte changed, or the table cut short, makes the whole table damaged
    for (size_t i = 0; i < table.size(); ++i) {
        // A fresh copy for each byte, so exactly one bit differs, header bytes included; even a
        // lookup of a present item must then report damage.
        std::vector<unsigned char> damaged = table;
        damaged[i] ^= 0x04;
        EXPECT_EQ(FindItemCheck(damaged.data(), (uint32_t)damaged.size(), 2, &got), kCheckDamaged)
            << i;
    }
    // One byte short fails both the lookup and the reading of the kind.
    EXPECT_EQ(FindItemCheck(table.data(), (uint32_t)table.size() - 1, 2, &got), kCheckDamaged);
    EXPECT_FALSE(ReadCheckKind(table.data(), (uint32_t)table.size() - 1, &read));
}

TEST(AppendedTable, CarriesKindChecksAndModesAndGuardsItself) {
    // Seven leading bytes that begin like an ELF file; the payload lands at offset 7 and the table
    // at 10, right after it.
    std::vector<unsigned char> file = {'E', 'L', 'F', 0, 'a', 'b', 'c'};
    const unsigned char payload[] = "xyz";
    uint64_t offsets[] = {file.size()};
    file.insert(file.end(), payload, payload + 3);
    ItemCheck checks[] = {{3, 3, Crc32(0, payload, 3), 9, 0x99}};
    uint32_t modes[] = {0755};
    uint64_t tableOffset = file.size();
    // The table is written in place at the file's end, sized for one item.
    file.resize(file.size() + AppendedTableSize(1));
    const PackageKind kind = {kCodecIdInflate, kLayoutItems};
    WriteAppendedTable(&kind, checks, offsets, modes, 1, tableOffset, file.data() + tableOffset);

    AppendedItem item;
    ASSERT_EQ(FindAppendedItem(file.data(), file.size(), 3, &item), kAppendedFound);
    EXPECT_TRUE(item.checked);
    EXPECT_EQ(item.mode, 0755u);
    EXPECT_EQ(item.check.expandedSize, 9u);
    // StoredBytesMatch checks the bytes that FindAppendedItem points at against the recorded
    // stored size and CRC.
    EXPECT_TRUE(StoredBytesMatch(&item.check, item.data, item.check.storedSize));
    PackageKind read = {};
    ASSERT_TRUE(ReadAppendedKind(file.data(), 0, file.size(), &read));
    EXPECT_EQ(read.codec, (uint32_t)kCodecIdInflate);
    EXPECT_EQ(read.layout, (uint32_t)kLayoutItems);
    // Only table bytes are flipped; any single bit there must make the item count -1 and the kind
    // unreadable.
    for (size_t i = tableOffset; i < file.size(); ++i) {
        std::vector<unsigned char> damaged = file;
        damaged[i] ^= 0x01;
        EXPECT_EQ(CountAppendedItems(damaged.data(), damaged.size()), -1) << i;
        EXPECT_FALSE(ReadAppendedKind(damaged.data(), 0, damaged.size(), &read)) << i;
    }

    // version 2, the same table without codec and layout, is still read: it records neither
    std::vector<unsigned char> v2(file.begin(), file.begin() + tableOffset);
    // Version 2 drops the kAppendedTableHeaderSize bytes at the table's start and keeps the
    // entries and trailer.
    v2.insert(v2.end(), file.begin() + tableOffset + kAppendedTableHeaderSize, file.end());
    unsigned char* trailer = v2.data() + v2.size() - kAppendedTrailerSize;
    std::copy(kAppendedMagicV2, kAppendedMagicV2 + kAppendedMagicSize, trailer + kTrailerMagic);
    // The table CRC here covers the single entry, kAppendedEntrySize bytes from tableOffset, and
    // is stored little-endian in the trailer.
    uint32_t crc = Crc32(0, v2.data() + tableOffset, kAppendedEntrySize);
    for (int i = 0; i < 4; ++i)
        trailer[kTrailerTableCrc + i] = (unsigned char)(crc >> (8 * i));
    ASSERT_EQ(FindAppendedItem(v2.data(), v2.size(), 3, &item), kAppendedFound);
    EXPECT_EQ(item.mode, 0755u);
    EXPECT_EQ(item.check.expandedCrc, 0x99u);
    ASSERT_TRUE(ReadAppendedKind(v2.data(), 0, v2.size(), &read));
    EXPECT_EQ(read.codec, 0u);
    EXPECT_EQ(read.layout, 0u);
}

} // namespace
