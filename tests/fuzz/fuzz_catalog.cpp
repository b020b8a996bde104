// Fuzz target: the block layout's catalog reader over arbitrary bytes. A catalog it calls sound
// must give blocks whose pieces cover each block's span exactly, in stream order, each inside
// its entry, with every entry's bytes given once; and sxe-pack's writer, given what was read,
// must write the same bytes back.
#include <stdlib.h>

#include <vector>

#include "pack/catalog_writer.h"
#include "package/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Catalog catalog;
    if (ReadCatalogHeader(data, size, &catalog) != kCatalogSound)
        return 0;
    std::vector<CatalogEntry> entries(catalog.entryCount);
    if (ReadCatalogEntries(data, size, &catalog, entries.data()) != kCatalogSound)
        return 0;
    // every block's pieces, in order; blocks are sampled where there are many (a small catalog
    // may declare a stream of many gigabytes), the first and last always
    std::vector<uint64_t> given(catalog.entryCount, 0);
    uint64_t expectedEnd = 0;
    for (uint32_t block = 0; block < catalog.blockCount; ++block) {
        bool sampled = block < 64 || block + 64 >= catalog.blockCount || block % 4099 == 0;
        if (!sampled)
            continue;
        uint64_t start;
        uint32_t length;
        BlockSpan(&catalog, block, &start, &length);
        if (length == 0 || length > catalog.blockSize || start + length > catalog.streamSize)
            abort();
        uint32_t cursor = FirstEntryOfBlock(&catalog, entries.data(), block);
        uint32_t covered = 0;
        BlockPiece piece;
        while (NextBlockPiece(&catalog, entries.data(), block, &cursor, &piece)) {
            const CatalogEntry& entry = entries[piece.entry];
            if (piece.blockOffset != covered || piece.length == 0 ||
                piece.entryOffset + piece.length > entry.size ||
                entry.offset + piece.entryOffset != start + piece.blockOffset)
                abort();
            covered += piece.length;
            if (block == expectedEnd)
                given[piece.entry] += piece.length;
        }
        if (covered != length)
            abort();
        if (block == expectedEnd)
            expectedEnd = block + 1;
    }
    // where every block was walked, every entry's bytes came exactly once
    if (expectedEnd == catalog.blockCount)
        for (uint32_t k = 0; k < catalog.entryCount; ++k)
            if (given[k] != entries[k].size)
                abort();
    std::vector<CatalogRecord> records(catalog.entryCount);
    for (uint32_t k = 0; k < catalog.entryCount; ++k) {
        records[k].name.assign(entries[k].name, entries[k].nameLength);
        records[k].size = entries[k].size;
        records[k].crc = entries[k].crc;
        records[k].mode = entries[k].mode;
    }
    std::vector<uint8_t> written = WriteCatalog(records, catalog.program, catalog.blockSize);
    if (written.size() != size || !std::equal(written.begin(), written.end(), data))
        abort();
    return 0;
}
