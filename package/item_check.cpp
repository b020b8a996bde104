// Check tables of package items (the layout is in package_format.h).
#include "item_check.h"

#include "byte_order.h"
#include "crc32.h"

// Compares exactly kCheckMagicSize bytes, so the terminating NUL of the magic strings is never
// compared.
static bool MagicIs(const unsigned char* table, const char* magic) {
    for (int i = 0; i < kCheckMagicSize; ++i)
        if (table[kCheckMagicOffset + i] != (unsigned char)magic[i])
            return false;
    return true;
}

// Where a table's records start, by its version (which a sound table's magic tells).
static uint32_t RecordsAt(const unsigned char* table) {
    // Anything but the version 1 magic counts as version 2, so this is only meaningful for a table
    // whose magic one of the two already matched. Records start at 16 for version 1 and at 24 for
    // version 2.
    return MagicIs(table, kCheckMagicV1) ? kCheckHeaderSizeV1 : kCheckHeaderSize;
}

bool CheckTableIsSound(const unsigned char* table, uint32_t size) {
    // The size test comes first so that the magic, count and CRC fields, all within the first 16
    // bytes, are only read when present.
    if (table == 0 || size < kCheckHeaderSizeV1 ||
        !(MagicIs(table, kCheckMagic) || MagicIs(table, kCheckMagicV1)))
        return false;
    uint32_t header = RecordsAt(table);
    uint32_t count = CheckTableCount(table);
    // A version 2 table of 16 to 23 bytes fails here before the subtraction could wrap. Dividing,
    // not multiplying count, keeps the test free of overflow. Example: version 2 with count 3
    // needs exactly 24 + 3 * 20 = 84 bytes.
    if (size < header || (size - header) / kCheckRecordSize != count ||
        (size - header) % kCheckRecordSize != 0)
        return false;
    // The CRC covers offset 16 to the end: the codec, layout and records. The magic and count are
    // outside it; the count is held to the size above instead.
    return Crc32(0, table + kCheckCrcFrom, size - kCheckCrcFrom) ==
           ReadLe32(table + kCheckCrcOffset);
}

uint32_t CheckTableCount(const unsigned char* table) {
    return ReadLe32(table + kCheckCountOffset);
}

void ReadCheckRecord(const unsigned char* table, uint32_t k, ItemCheck* check) {
    // k must be below CheckTableCount(table), because nothing here bounds the read.
    const unsigned char* r = table + RecordsAt(table) + k * kCheckRecordSize;
    check->id = ReadLe32(r + kCheckRecordId);
    check->storedSize = ReadLe32(r + kCheckRecordStoredSize);
    check->storedCrc = ReadLe32(r + kCheckRecordStoredCrc);
    check->expandedSize = ReadLe32(r + kCheckRecordExpandedSize);
    check->expandedCrc = ReadLe32(r + kCheckRecordExpandedCrc);
}

// The table must be sound, and its ids ascending, for the halving search to find a present id.
CheckLookup FindInSoundCheckTable(const unsigned char* table, uint32_t id, ItemCheck* check) {
    const unsigned char* records = table + RecordsAt(table);
    uint32_t low = 0;
    uint32_t high = CheckTableCount(table);
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        uint32_t at = ReadLe32(records + middle * kCheckRecordSize + kCheckRecordId);
        if (at == id) {
            ReadCheckRecord(table, middle, check);
            return kCheckFound;
        }
        if (at < id)
            low = middle + 1;
        else
            high = middle;
    }
    return kCheckMissing;
}

CheckLookup FindItemCheck(const unsigned char* table, uint32_t size, uint32_t id,
                          ItemCheck* check) {
    if (!CheckTableIsSound(table, size))
        return kCheckDamaged;
    return FindInSoundCheckTable(table, id, check);
}

bool ReadCheckKind(const unsigned char* table, uint32_t size, PackageKind* kind) {
    if (!CheckTableIsSound(table, size))
        return false;
    // The version is told by where the records start, since version 1 records no codec or layout.
    bool recorded = RecordsAt(table) == kCheckHeaderSize;
    kind->codec = recorded ? ReadLe32(table + kCheckCodecOffset) : 0;
    kind->layout = recorded ? ReadLe32(table + kCheckLayoutOffset) : 0;
    return true;
}

uint32_t CheckTableSize(uint32_t count) {
    return kCheckHeaderSize + count * kCheckRecordSize;
}

void WriteCheckTable(const PackageKind* kind, const ItemCheck* records, uint32_t count,
                     unsigned char* out) {
    for (int i = 0; i < kCheckMagicSize; ++i)
        out[kCheckMagicOffset + i] = (unsigned char)kCheckMagic[i];
    WriteLe32(out + kCheckCountOffset, count);
    WriteLe32(out + kCheckCodecOffset, kind->codec);
    WriteLe32(out + kCheckLayoutOffset, kind->layout);
    unsigned char* r = out + kCheckHeaderSize;
    // Records are written in the order given; readers search them by halving, so the caller must
    // pass them sorted by ascending id.
    for (uint32_t k = 0; k < count; ++k, r += kCheckRecordSize) {
        WriteLe32(r + kCheckRecordId, records[k].id);
        WriteLe32(r + kCheckRecordStoredSize, records[k].storedSize);
        WriteLe32(r + kCheckRecordStoredCrc, records[k].storedCrc);
        WriteLe32(r + kCheckRecordExpandedSize, records[k].expandedSize);
        WriteLe32(r + kCheckRecordExpandedCrc, records[k].expandedCrc);
    }
    // The CRC is written last, because it covers every byte written before it from offset 16.
    WriteLe32(out + kCheckCrcOffset,
              Crc32(0, out + kCheckCrcFrom, CheckTableSize(count) - kCheckCrcFrom));
}

bool StoredBytesMatch(const ItemCheck* check, const unsigned char* bytes, uint32_t size) {
    // The size is compared first, so the CRC is only computed when the sizes agree.
    return check->storedSize == size && check->storedCrc == Crc32(0, bytes, size);
}

bool GivesExpandedValues(const ItemCheck* check) {
    return check->expandedSize != 0 || check->expandedCrc != 0;
}
