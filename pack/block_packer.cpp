// Packing entries in the block layout. Each block's worker reads the pieces of entries that the
// block holds (as the catalog's reader cuts them, so sxe-pack and the launcher agree) and notes
// each piece's CRC-32; this thread writes the blocks in order and joins the pieces' CRC-32s into
// each entry's. Every byte is read once; a file that ends early, or whose size or time of change
// differ once it is read, fails the packing.
#include "block_packer.h"

#include <algorithm>
#include <cctype>
#include <zlib.h>

#include "files.h"
#include "ordered_work.h"
#include "pack_error.h"
#include "package/catalog.h"
#include "package/crc32.h"

namespace {

struct BlockResult {
    std::vector<uint8_t> stored;
    std::vector<BlockPiece> pieces;
    std::vector<uint32_t> crcs; // of each piece
    uint32_t length = 0;
};

// A name's kind: its extension, letter case aside ("" for none).
std::string KindOf(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string kind = name.substr(dot + 1);
    for (char& c : kind)
        c = (char)std::tolower((unsigned char)c);
    return kind;
}

} // namespace

std::vector<size_t> StreamOrder(const std::vector<std::string>& names) {
    std::vector<std::string> kinds(names.size());
    for (size_t k = 0; k < names.size(); ++k)
        kinds[k] = KindOf(names[k]);
    std::vector<size_t> order(names.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return kinds[a] != kinds[b] ? kinds[a] < kinds[b] : names[a] < names[b];
    });
    return order;
}

uint32_t EqualBlockSize(uint64_t streamSize, uint32_t maxBlockSize) {
    uint64_t blocks = std::max<uint64_t>(1, (streamSize + maxBlockSize - 1) / maxBlockSize);
    // an even count where there are several: blocks of one size share two workers (and four,
    // eight ...) evenly, where an odd count leaves one worker a block alone at the end (a 64 MiB
    // file in three blocks expands 1.5 times as fast on two workers as on one; in four, twice)
    if (blocks > 1 && blocks % 2 != 0)
        ++blocks;
    uint64_t size = (streamSize + blocks - 1) / blocks;
    // rounded up to whole units: never more blocks than the division gave
    size = (size + kMinBlockSize - 1) / kMinBlockSize * kMinBlockSize;
    return (uint32_t)std::max<uint64_t>(kMinBlockSize, std::min<uint64_t>(size, maxBlockSize));
}

std::vector<uint32_t> PackBlocks(const std::vector<EntrySource>& sources, PackBlock pack,
                                 uint32_t blockSize, ItemWriter* writer, Progress* progress) {
    // the stream as the catalog lays it out
    Catalog catalog{blockSize, (uint32_t)sources.size(), 0, 0, 0};
    std::vector<CatalogEntry> entries(sources.size());
    uint64_t offset = 0;
    for (size_t k = 0; k < sources.size(); ++k) {
        entries[k] = CatalogEntry{offset, sources[k].size, 0, sources[k].mode, nullptr, 0};
        offset += sources[k].size;
    }
    catalog.streamSize = offset;
    catalog.blockCount = (uint32_t)((offset + blockSize - 1) / blockSize);
    if ((uint64_t)catalog.blockCount > kMaxBlocks)
        throw PackError("the files' bytes need more than " + std::to_string(kMaxBlocks) +
                        " blocks of " + std::to_string(blockSize) + " bytes");

    std::vector<uint32_t> crcs(sources.size(), 0);
    std::vector<uint64_t> given(sources.size(), 0);
    const size_t threads = PackingThreads();
    RunInOrder<BlockResult>(
        catalog.blockCount, threads, threads + 1,
        [&](size_t k, BlockResult* result) {
            uint64_t start;
            BlockSpan(&catalog, (uint32_t)k, &start, &result->length);
            std::vector<uint8_t> bytes(result->length);
            result->pieces.clear();
            result->crcs.clear();
            uint32_t cursor = FirstEntryOfBlock(&catalog, entries.data(), (uint32_t)k);
            BlockPiece piece;
            while (NextBlockPiece(&catalog, entries.data(), (uint32_t)k, &cursor, &piece)) {
                const EntrySource& source = sources[piece.entry];
                InputFile file(source.path);
                if (file.ReadAt(piece.entryOffset, &bytes[piece.blockOffset], piece.length) !=
                    piece.length)
                    throw PackError(source.path + ": changed while it was packed");
                result->pieces.push_back(piece);
                result->crcs.push_back(Crc32(0, &bytes[piece.blockOffset], piece.length));
            }
            result->stored = pack(bytes.data(), bytes.size());
        },
        [&](size_t k, BlockResult* result) {
            StoredItem& item = writer->Add(kFirstBlockItem + (uint32_t)k, result->stored);
            item.check.expandedSize = result->length;
            for (size_t p = 0; p < result->pieces.size(); ++p) {
                const BlockPiece& piece = result->pieces[p];
                // the pieces cover the block from its first byte to its last
                item.check.expandedCrc = (uint32_t)crc32_combine(
                    item.check.expandedCrc, result->crcs[p], (z_off_t)piece.length);
                crcs[piece.entry] = (uint32_t)crc32_combine(crcs[piece.entry], result->crcs[p],
                                                            (z_off_t)piece.length);
                given[piece.entry] += piece.length;
                if (given[piece.entry] == sources[piece.entry].size)
                    CheckUnchanged(sources[piece.entry]);
            }
            if (progress != nullptr)
                progress->Advance(result->length);
        });
    for (size_t k = 0; k < sources.size(); ++k)
        if (sources[k].size == 0)
            CheckUnchanged(sources[k]);
    return crcs;
}
