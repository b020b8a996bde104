// The block layout's catalog, read from memory with every field checked before it is used.
#include "catalog.h"

#include "byte_order.h"

const char* CatalogStatusText(uint32_t status) {
    switch (status) {
    case kCatalogSound:
        return "";
    case kCatalogNotACatalog:
        return "the package's catalog is missing or no catalog";
    case kCatalogBadHeader:
        return "the package's catalog has a block size, an entry count or a program out of range";
    case kCatalogCutShort:
        return "the package's catalog ends inside an entry";
    case kCatalogBadEntry:
        return "the package's catalog has an entry with a name of no bytes, of too many or "
               "holding a line end or NUL, or with permission bits out of range";
    case kCatalogTrailing:
        return "the package's catalog has bytes after its last entry";
    default:
        return "the package's entries need more blocks than a package holds";
    }
}

// Zeroes the whole catalog first, so a failed read leaves no stale fields behind. The checks run
// in order: the mark, then the header's ranges, then whether size has room for count entries.
uint32_t ReadCatalogHeader(const unsigned char* data, size_t size, Catalog* catalog) {
    *catalog = Catalog{0, 0, 0, 0, 0};
    if (size < kCatalogHeaderSize)
        return kCatalogNotACatalog;
    for (int i = 0; i < kCatalogMagicSize; ++i)
        if (data[kCatalogMagicOffset + i] != (unsigned char)kCatalogMagic[i])
            return kCatalogNotACatalog;
    uint32_t blockSize = ReadLe32(data + kCatalogBlockSize);
    uint32_t count = ReadLe32(data + kCatalogEntryCount);
    uint32_t program = ReadLe32(data + kCatalogProgram);
    // each entry takes its fixed fields and a name of one byte at least
    size_t room = (size - kCatalogHeaderSize) / (kCatalogEntryName + 1);
    // program is an entry's index, so it must be below count.
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || count == 0 ||
        count > kMaxCatalogEntries || program >= count)
        return kCatalogBadHeader;
    // Once this passes, a caller can size the entries' store from entryCount before any entry is
    // read.
    if (count > room)
        return kCatalogCutShort;
    catalog->blockSize = blockSize;
    catalog->entryCount = count;
    catalog->program = program;
    return kCatalogSound;
}

// Expects a catalog that ReadCatalogHeader found sound, and entries with room for its entryCount.
// Each entry's offset is the sum of the sizes before it, so sizes 10, 0 and 5 give offsets 0, 10
// and 10.
uint32_t ReadCatalogEntries(const unsigned char* data, size_t size, Catalog* catalog,
                            CatalogEntry* entries) {
    size_t at = kCatalogHeaderSize;
    uint64_t offset = 0;
    for (uint32_t k = 0; k < catalog->entryCount; ++k) {
        // at never passes size, because it only advances over bytes already checked, so size - at
        // cannot wrap.
        if (size - at < kCatalogEntryName)
            return kCatalogCutShort;
        const unsigned char* record = data + at;
        CatalogEntry* entry = &entries[k];
        entry->offset = offset;
        entry->size = ReadLe64(record + kCatalogEntrySize);
        entry->crc = ReadLe32(record + kCatalogEntryCrc);
        entry->mode = ReadLe32(record + kCatalogEntryMode);
        entry->nameLength = ReadLe16(record + kCatalogEntryNameLength);
        entry->name = (const char*)record + kCatalogEntryName;
        if (entry->nameLength == 0 || entry->nameLength > kMaxCatalogName ||
            entry->mode > kModeBits)
            return kCatalogBadEntry;
        // The name must fit in what remains after this entry's fixed fields.
        if (size - at - kCatalogEntryName < entry->nameLength)
            return kCatalogCutShort;
        // a name is a manifest line: no line end, and no NUL that would cut it short
        for (uint32_t i = 0; i < entry->nameLength; ++i)
            if (entry->name[i] == '\0' || entry->name[i] == '\r' || entry->name[i] == '\n')
                return kCatalogBadEntry;
        // the blocks' count bounds the stream long before a sum could wrap
        if (entry->size > (uint64_t)kMaxBlocks * catalog->blockSize - offset)
            return kCatalogTooManyBlocks;
        offset += entry->size;
        at += kCatalogEntryName + entry->nameLength;
    }
    // The entries must use every byte of the catalog exactly.
    if (at != size)
        return kCatalogTrailing;
    catalog->streamSize = offset;
    // Rounds up. A stream of 10000 bytes in blocks of 4096 gives 3 blocks, and an empty stream
    // gives 0.
    catalog->blockCount = (uint32_t)((offset + catalog->blockSize - 1) / catalog->blockSize);
    return kCatalogSound;
}

// Only the last block can be short. With streamSize 10000 and blockSize 4096, block 2 starts at
// 8192 with length 1808. A block past the stream gets length 0.
void BlockSpan(const Catalog* catalog, uint32_t block, uint64_t* start, uint32_t* length) {
    *start = (uint64_t)block * catalog->blockSize;
    uint64_t rest = catalog->streamSize > *start ? catalog->streamSize - *start : 0;
    *length = rest < catalog->blockSize ? (uint32_t)rest : catalog->blockSize;
}

// Entries that end at or before the block's start lie wholly in earlier blocks, so the search
// skips them. It returns entryCount when every entry ends by then.
uint32_t FirstEntryOfBlock(const Catalog* catalog, const CatalogEntry* entries, uint32_t block) {
    uint64_t start = (uint64_t)block * catalog->blockSize;
    // the first entry that ends after start: entries' ends rise with their index
    uint32_t low = 0;
    uint32_t high = catalog->entryCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (entries[middle].offset + entries[middle].size <= start)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Entries of sizes 5000 and 3000 with blockSize 4096 give block 1 the span [4096, 8000). From
// cursor 0 the first piece is entry 0 from its byte 4096, block offset 0, length 904. The second
// is entry 1 from its byte 0, block offset 904, length 3000. That piece reaches the end, so the
// next call returns false.
bool NextBlockPiece(const Catalog* catalog, const CatalogEntry* entries, uint32_t block,
                    uint32_t* cursor, BlockPiece* piece) {
    uint64_t start;
    uint32_t length;
    BlockSpan(catalog, block, &start, &length);
    uint64_t end = start + length;
    while (*cursor < catalog->entryCount) {
        const CatalogEntry* entry = &entries[*cursor];
        // This entry starts in a later block, so the cursor stays on it.
        if (entry->offset >= end)
            return false;
        uint32_t k = (*cursor)++;
        // The cursor has already moved past this entry, so an empty entry yields no piece.
        if (entry->size == 0)
            continue;
        uint64_t from = entry->offset > start ? entry->offset : start;
        uint64_t to = entry->offset + entry->size < end ? entry->offset + entry->size : end;
        *piece =
            BlockPiece{k, from - entry->offset, (uint32_t)(from - start), (uint32_t)(to - from)};
        // a piece that reaches the block's end is its last
        if (to == end)
            *cursor = catalog->entryCount;
        return true;
    }
    return false;
}
