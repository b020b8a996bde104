// Data made and read in pieces, as sxe-pack handles inputs of any size: every way of cutting
// must give what the whole gives, and damage must be found wherever a piece ends.
#include <gtest/gtest.h>

#include "codecs/szdd.h"
#include "pack/pe_checksum.h"
#include "pack/szdd_encoder.h"
#include "pack/zlib_stream.h"
#include "package/appended_format.h"
#include "package/crc32.h"
#include "test_files.h"

namespace {

bool Collect(void* context, const unsigned char* bytes, uint32_t count) {
    static_cast<std::string*>(context)->append((const char*)bytes, count);
    return true;
}

// Feeds data to a fresh SZDD expansion in pieces of the given size.
SzddStatus ExpandInPieces(const std::vector<uint8_t>& data, size_t piece, std::string* out) {
    out->clear();
    SzddExpander e;
    SzddExpandBegin(&e, Collect, out);
    for (size_t at = 0; at < data.size(); at += piece)
        SzddExpandFeed(&e, data.data() + at, std::min(piece, data.size() - at));
    return SzddExpandEnd(&e);
}

TEST(SzddPieces, EveryCutGivesTheWholeOutcome) {
    std::string input = TestData(40000, 7);
    std::vector<uint8_t> good = SzddCompress((const uint8_t*)input.data(), input.size());
    std::vector<uint8_t> cut(good.begin(), good.end() - 3), extra = good, notSzdd = good;
    extra.push_back(0);
    notSzdd[kSzddModeOffset] = 'B';
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + kSzddHeaderSize - 1);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* data;
        SzddStatus status;
    } cases[] = {
        {"sound", &good, kSzddOk},
        {"cut short", &cut, kSzddEndsEarly},
        {"one byte more", &extra, kSzddRunsPast},
        {"mode B", &notSzdd, kSzddNotSzdd},
        {"half a header", &headerOnly, kSzddNotSzdd},
    };
    for (const Case& c : cases) {
        std::string whole;
        ASSERT_EQ(SzddExpand(c.data->data(), c.data->size(), Collect, &whole), c.status) << c.what;
        for (size_t piece : {1, 2, 3, 13, 14, 15, 4097, 1 << 20}) {
            std::string out;
            EXPECT_EQ(ExpandInPieces(*c.data, piece, &out), c.status) << c.what << " " << piece;
            if (c.status == kSzddOk) {
                EXPECT_EQ(out, input) << piece;
            }
        }
    }
}

// Encodes input in chunks of the given size, each with up to 4 KiB of history, as the packer's
// threads do.
std::vector<uint8_t> SzddInChunks(const std::string& input, size_t chunk) {
    const uint8_t* data = (const uint8_t*)input.data();
    std::vector<uint8_t> out = SzddHeader(input.size());
    SzddGroupWriter groups;
    SzddItems items;
    size_t at = 0;
    do {
        size_t n = std::min(chunk, input.size() - at), history = std::min<size_t>(at, 4096);
        SzddEncodeChunk(data + at - history, history, n, at - history, &items);
        groups.Add(items, &out);
        at += n;
    } while (at < input.size());
    groups.Finish(&out);
    return out;
}

TEST(SzddPieces, ChunksOnBlockBoundariesEncodeAsTheWhole) {
    // a repeat that reaches back across every chunk boundary, and runs that end inside groups
    std::string input = TestData(150000, 8);
    input += input.substr(input.size() - 3000) + std::string(70000, 'z') + TestData(9, 9);
    std::vector<uint8_t> whole = SzddCompress((const uint8_t*)input.data(), input.size());
    for (size_t chunk : {size_t{65536}, size_t{131072}, input.size()}) {
        std::vector<uint8_t> chunked = SzddInChunks(input, chunk);
        EXPECT_EQ(chunked, whole) << "chunks of " << chunk;
    }
    std::string back;
    ASSERT_EQ(SzddExpand(whole.data(), whole.size(), Collect, &back), kSzddOk);
    EXPECT_EQ(back, input);
}

// A zlib stream made in chunks as the packer's threads make it.
std::vector<uint8_t> ZlibInChunks(const std::string& input, size_t chunk) {
    const uint8_t* data = (const uint8_t*)input.data();
    std::vector<uint8_t> out = ZlibHeader();
    size_t at = 0;
    do {
        size_t n = std::min(chunk, input.size() - at), history = std::min(at, kZlibHistory);
        DeflateChunk(data + at - history, history, n, at + n == input.size(), &out);
        at += n;
    } while (at < input.size());
    // the Adler-32 of the whole, which is where a single stream ends too
    std::vector<uint8_t> whole = ZlibCompress(data, input.size());
    out.insert(out.end(), whole.end() - 4, whole.end());
    return out;
}

std::string Inflate(const std::vector<uint8_t>& z, size_t piece, std::string* error) {
    std::string out;
    ZlibExpander expander([&out](const uint8_t* b, size_t n) {
        out.append((const char*)b, n);
        return true;
    });
    bool ok = true;
    for (size_t at = 0; at < z.size() && ok; at += piece)
        ok = expander.Feed(z.data() + at, std::min(piece, z.size() - at));
    ok = ok && expander.End();
    *error = ok ? "" : expander.error();
    return out;
}

TEST(ZlibPieces, ChunkedStreamsExpandWholeAndDamageIsFoundInAnyPiece) {
    std::string input = TestData(300000, 10) + std::string(100000, 'a');
    std::vector<uint8_t> whole = ZlibCompress((const uint8_t*)input.data(), input.size());
    for (size_t chunk : {size_t{1000}, size_t{65536}, size_t{1} << 20}) {
        std::vector<uint8_t> chunked = ZlibInChunks(input, chunk);
        // with the dictionary, chunks of the packer's size cost next to nothing
        if (chunk >= 65536) {
            EXPECT_LT(chunked.size(), whole.size() * 101 / 100 + 64) << chunk;
        }
        std::string error;
        EXPECT_EQ(Inflate(chunked, 4096, &error), input) << chunk;
        EXPECT_EQ(error, "") << chunk;
    }
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 1), extra = whole, flipped = whole;
    extra.push_back(0);
    flipped[whole.size() - 2] ^= 0x10; // the Adler-32
    const struct {
        const std::vector<uint8_t>* data;
        const char* error;
    } cases[] = {{&cut, "the zlib stream ends early"},
                 {&extra, "bytes after the end of the zlib stream"},
                 {&flipped, "damaged zlib stream (incorrect data check)"}};
    for (const auto& c : cases)
        for (size_t piece : {1, 7, 1 << 20}) {
            std::string error;
            Inflate(*c.data, piece, &error);
            EXPECT_EQ(error, c.error) << piece;
        }
}

TEST(PeChecksum, SumsInPiecesOfAnyLength) {
    // an image of odd length whose checksum field (0x98) holds 0, as the writer leaves it
    std::string text = TestData(10001, 11).replace(0x98, 4, 4, '\0');
    std::vector<uint8_t> zeroed(text.begin(), text.end());
    // word by word, the carry folded back after each, the last odd byte a word of its own
    uint32_t expected = 0;
    for (size_t i = 0; i < zeroed.size(); i += 2) {
        expected += zeroed[i] | (i + 1 < zeroed.size() ? zeroed[i + 1] << 8 : 0);
        expected = (expected & 0xFFFF) + (expected >> 16);
    }
    expected += (uint32_t)zeroed.size();
    for (size_t piece : {1, 2, 3, 4096, 10001}) {
        PeChecksumSum sum;
        for (size_t at = 0; at < zeroed.size(); at += piece)
            sum.Add(zeroed.data() + at, std::min(piece, zeroed.size() - at));
        EXPECT_EQ(sum.Value(), expected) << piece;
    }
}

TEST(AppendedTable, ReadFromTheTailAloneAsFromTheWhole) {
    std::vector<unsigned char> file(5000, 'x');
    file[0] = 0x7F;
    uint64_t offsets[] = {100, 2000};
    ItemCheck checks[] = {{1, 50, Crc32(0, &file[100], 50), 0, 0},
                          {3, 900, Crc32(0, &file[2000], 900), 4, 5}};
    uint32_t modes[] = {0, 0700};
    uint64_t tableOffset = file.size();
    file.resize(file.size() + AppendedTableSize(2));
    const PackageKind kind = {kCodecIdLz, kLayoutItems};
    WriteAppendedTable(&kind, checks, offsets, modes, 2, tableOffset, file.data() + tableOffset);

    uint64_t start = 0;
    ASSERT_TRUE(
        AppendedTableStart(file.data() + file.size() - kAppendedTrailerSize, file.size(), &start));
    EXPECT_EQ(start, tableOffset);
    const unsigned char* tail = file.data() + start;
    ASSERT_EQ(CountAppendedItemsAt(tail, start, file.size()), 2);
    for (uint32_t k = 0; k < 2; ++k) {
        AppendedItem whole, fromTail;
        ASSERT_TRUE(GetAppendedItem(file.data(), file.size(), k, &whole));
        ASSERT_TRUE(GetAppendedItemAt(tail, start, file.size(), k, &fromTail));
        EXPECT_EQ(fromTail.offset, offsets[k]);
        EXPECT_EQ(whole.data, file.data() + offsets[k]);
        EXPECT_EQ(fromTail.data, nullptr); // before the tail
        EXPECT_EQ(fromTail.check.storedCrc, whole.check.storedCrc);
        EXPECT_EQ(fromTail.mode, modes[k]);
    }
    // a tail that does not reach back to the table holds no table
    EXPECT_EQ(CountAppendedItemsAt(tail + 1, start + 1, file.size()), -1);
}

} // namespace
