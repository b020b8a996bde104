// Reading and writing the posix package format (the layout is in package_format.h).
#include "appended_format.h"

#include "byte_order.h"
#include "crc32.h"

// Compares kAppendedMagicSize bytes at the trailer's magic offset against magic.
static bool MagicIs(const unsigned char* trailer, const char* magic) {
    for (int i = 0; i < kAppendedMagicSize; ++i)
        if (trailer[kTrailerMagic + i] != (unsigned char)magic[i])
            return false;
    return true;
}

// The readers below take the end of the file: tail holds its bytes from file offset start to
// fileSize. A reader that holds the whole file passes start 0.

// Where the table starts, its entry count and version, when the trailer and table are sound
// and the table lies in the tail.
static bool LocateTable(const unsigned char* tail, uint64_t start, uint64_t fileSize,
                        AppendedTable* table) {
    // A null tail is refused, and start must leave the whole trailer inside the tail; the trailer
    // sits at file offset fileSize - kAppendedTrailerSize, which less start is its index in tail.
    if (tail == 0 || fileSize < kAppendedTrailerSize || start > fileSize - kAppendedTrailerSize)
        return false;
    const unsigned char* trailer = tail + (fileSize - kAppendedTrailerSize - start);
    // The magic picks the table form: the current one has a table header and full entries, V1
    // short entries and no header, V2 full entries and no header.
    table->entrySize = kAppendedEntrySize;
    table->headerSize = 0;
    if (MagicIs(trailer, kAppendedMagic))
        table->headerSize = kAppendedTableHeaderSize;
    else if (MagicIs(trailer, kAppendedMagicV1))
        table->entrySize = kAppendedEntrySizeV1;
    else if (!MagicIs(trailer, kAppendedMagicV2))
        return false;
    uint64_t offset = ReadLe64(trailer + kTrailerTableOffset);
    uint64_t entries = ReadLe32(trailer + kTrailerCount);
    uint64_t tableEnd = fileSize - kAppendedTrailerSize;
    // The table must begin inside the tail and end at the trailer, with room for its header.
    if (offset > tableEnd || offset < start || tableEnd - offset < table->headerSize)
        return false;
    uint64_t entryBytes = tableEnd - offset - table->headerSize;
    // The bytes between table header and trailer must be whole entries, exactly as many as the
    // trailer counts: for 3 entries, 3 times the entry size.
    if (entryBytes % table->entrySize != 0 || entryBytes / table->entrySize != entries)
        return false;
    // Only full-size entries (current and V2) carry a CRC, taken over header and entries; V1
    // tables are accepted without one.
    if (table->entrySize == kAppendedEntrySize &&
        Crc32(0, tail + (offset - start), (size_t)(tableEnd - offset)) !=
            ReadLe32(trailer + kTrailerTableCrc))
        return false;
    table->offset = offset;
    table->entriesAt = offset + table->headerSize;
    table->count = (uint32_t)entries;
    return true;
}

static bool IsTrailer(const unsigned char* trailer) {
    return MagicIs(trailer, kAppendedMagic) || MagicIs(trailer, kAppendedMagicV2) ||
           MagicIs(trailer, kAppendedMagicV1);
}

// Checks only the magic and that the table offset lies before the trailer, with no count or CRC
// check; enough to learn how far back from the end a reader must read.
bool AppendedTableStart(const unsigned char* trailer, uint64_t fileSize, uint64_t* offset) {
    if (fileSize < kAppendedTrailerSize || !IsTrailer(trailer))
        return false;
    *offset = ReadLe64(trailer + kTrailerTableOffset);
    return *offset <= fileSize - kAppendedTrailerSize;
}

// -1 tells a missing or unsound table apart from an empty one, which gives 0.
int64_t CountAppendedItemsAt(const unsigned char* tail, uint64_t start, uint64_t fileSize) {
    AppendedTable table;
    return LocateTable(tail, start, fileSize, &table) ? (int64_t)table.count : -1;
}

int64_t CountAppendedItems(const unsigned char* file, uint64_t fileSize) {
    return CountAppendedItemsAt(file, 0, fileSize);
}

bool ReadAppendedKind(const unsigned char* tail, uint64_t start, uint64_t fileSize,
                      PackageKind* kind) {
    AppendedTable table;
    if (!LocateTable(tail, start, fileSize, &table))
        return false;
    const unsigned char* header = tail + (table.offset - start);
    // Tables without a header read as codec 0 and layout 0.
    kind->codec = table.headerSize != 0 ? ReadLe32(header + kTableCodec) : 0;
    kind->layout = table.headerSize != 0 ? ReadLe32(header + kTableLayout) : 0;
    return true;
}

// Entry index of the table, when its bytes lie before the table.
static bool ReadEntry(const unsigned char* tail, uint64_t start, const AppendedTable* table,
                      uint32_t index, AppendedItem* item) {
    // The caller must have checked index < count.
    const unsigned char* entry =
        tail + (table->entriesAt - start) + (uint64_t)index * table->entrySize;
    uint32_t size = ReadLe32(entry + kEntryStoredSize);
    uint64_t offset = ReadLe64(entry + kEntryOffset);
    // The item must end at or before the table; comparing against the table offset minus offset
    // avoids overflow in offset plus size.
    if (offset > table->offset || size > table->offset - offset)
        return false;
    item->offset = offset;
    // data is null when the item starts before the tail, while offset still holds its file
    // position.
    item->data = offset >= start ? tail + (offset - start) : 0;
    item->check.id = ReadLe32(entry + kEntryId);
    item->check.storedSize = size;
    // V1 entries hold only id, size and offset, so their CRCs, expanded size and mode read as 0
    // and checked is false.
    item->checked = table->entrySize == kAppendedEntrySize;
    item->check.storedCrc = item->checked ? ReadLe32(entry + kEntryStoredCrc) : 0;
    item->check.expandedSize = item->checked ? ReadLe32(entry + kEntryExpandedSize) : 0;
    item->check.expandedCrc = item->checked ? ReadLe32(entry + kEntryExpandedCrc) : 0;
    item->mode = item->checked ? ReadLe32(entry + kEntryMode) & kModeBits : 0;
    return true;
}

bool GetAppendedItemAt(const unsigned char* tail, uint64_t start, uint64_t fileSize, uint32_t index,
                       AppendedItem* item) {
    AppendedTable table;
    return LocateTable(tail, start, fileSize, &table) && index < table.count &&
           ReadEntry(tail, start, &table, index, item);
}

bool GetAppendedItem(const unsigned char* file, uint64_t fileSize, uint32_t index,
                     AppendedItem* item) {
    return GetAppendedItemAt(file, 0, fileSize, index, item);
}

bool LocateAppendedTable(const unsigned char* file, uint64_t fileSize, AppendedTable* table) {
    return LocateTable(file, 0, fileSize, table);
}

// Binary search by id, so the table must list ids in ascending order; the table must already have
// been located in file, which is read from offset 0. A matching entry whose bytes run past the
// table reports damage, not absence.
AppendedLookup FindInAppendedTable(const unsigned char* file, const AppendedTable* table,
                                   uint32_t id, AppendedItem* item) {
    uint32_t low = 0;
    uint32_t high = table->count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        uint32_t at =
            ReadLe32(file + table->entriesAt + (uint64_t)middle * table->entrySize + kEntryId);
        if (at == id)
            return ReadEntry(file, 0, table, middle, item) ? kAppendedFound : kAppendedDamaged;
        if (at < id)
            low = middle + 1;
        else
            high = middle;
    }
    return kAppendedMissing;
}

AppendedLookup FindAppendedItem(const unsigned char* file, uint64_t fileSize, uint32_t id,
                                AppendedItem* item) {
    AppendedTable table;
    if (!LocateTable(file, 0, fileSize, &table))
        return kAppendedDamaged;
    return FindInAppendedTable(file, &table, id, item);
}

// The bytes WriteAppendedTable writes: header, entries and trailer.
uint64_t AppendedTableSize(uint32_t count) {
    return kAppendedTableHeaderSize + (uint64_t)count * kAppendedEntrySize + kAppendedTrailerSize;
}

// out must hold AppendedTableSize(count) bytes, and tableOffset must be the file offset where out
// lands, since readers check it and place items before it. Entries are written in the given order,
// so lookups need ascending ids; the CRC is taken after the header and entries are filled, and the
// magic goes last.
void WriteAppendedTable(const PackageKind* kind, const ItemCheck* checks, const uint64_t* offsets,
                        const uint32_t* modes, uint32_t count, uint64_t tableOffset,
                        unsigned char* out) {
    WriteLe32(out + kTableCodec, kind->codec);
    WriteLe32(out + kTableLayout, kind->layout);
    for (uint32_t k = 0; k < count; ++k) {
        unsigned char* entry = out + kAppendedTableHeaderSize + (uint64_t)k * kAppendedEntrySize;
        WriteLe32(entry + kEntryId, checks[k].id);
        WriteLe32(entry + kEntryStoredSize, checks[k].storedSize);
        WriteLe64(entry + kEntryOffset, offsets[k]);
        WriteLe32(entry + kEntryStoredCrc, checks[k].storedCrc);
        WriteLe32(entry + kEntryExpandedSize, checks[k].expandedSize);
        WriteLe32(entry + kEntryExpandedCrc, checks[k].expandedCrc);
        WriteLe32(entry + kEntryMode, modes[k] & kModeBits);
    }
    const size_t tableSize = kAppendedTableHeaderSize + (size_t)count * kAppendedEntrySize;
    unsigned char* trailer = out + tableSize;
    WriteLe64(trailer + kTrailerTableOffset, tableOffset);
    WriteLe32(trailer + kTrailerCount, count);
    WriteLe32(trailer + kTrailerTableCrc, Crc32(0, out, tableSize));
    for (int i = 0; i < kAppendedMagicSize; ++i)
        trailer[kTrailerMagic + i] = (unsigned char)kAppendedMagic[i];
}

// V1 has no table header, and its entries are shorter.
uint64_t AppendedTableSizeV1(uint32_t count) {
    return (uint64_t)count * kAppendedEntrySizeV1 + kAppendedTrailerSize;
}

// Writes only id, stored size and offset per entry, and a zero table CRC, which readers skip for
// this entry size.
void WriteAppendedTableV1(const ItemCheck* checks, const uint64_t* offsets, uint32_t count,
                          uint64_t tableOffset, unsigned char* out) {
    for (uint32_t k = 0; k < count; ++k) {
        unsigned char* entry = out + (uint64_t)k * kAppendedEntrySizeV1;
        WriteLe32(entry + kEntryId, checks[k].id);
        WriteLe32(entry + kEntryStoredSize, checks[k].storedSize);
        WriteLe64(entry + kEntryOffset, offsets[k]);
    }
    unsigned char* trailer = out + (uint64_t)count * kAppendedEntrySizeV1;
    WriteLe64(trailer + kTrailerTableOffset, tableOffset);
    WriteLe32(trailer + kTrailerCount, count);
    WriteLe32(trailer + kTrailerTableCrc, 0);
    for (int i = 0; i < kAppendedMagicSize; ++i)
        trailer[kTrailerMagic + i] = (unsigned char)kAppendedMagicV1[i];
}
