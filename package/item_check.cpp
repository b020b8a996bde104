// Check tables of package items (the layout is in package_format.h).
#include "item_check.h"

#include "byte_order.h"
#include "crc32.h"

uint32_t CheckTableCount(const unsigned char* table) {
    return ReadLe32(table + kCheckCountOffset);
}

void ReadCheckRecord(const unsigned char* table, uint32_t k, ItemCheck* check) {
    const unsigned char* r = table + kCheckHeaderSize + k * kCheckRecordSize;
    check->id = ReadLe32(r + kCheckRecordId);
    check->storedSize = ReadLe32(r + kCheckRecordStoredSize);
    check->storedCrc = ReadLe32(r + kCheckRecordStoredCrc);
    check->expandedSize = ReadLe32(r + kCheckRecordExpandedSize);
    check->expandedCrc = ReadLe32(r + kCheckRecordExpandedCrc);
}

CheckLookup FindItemCheck(const unsigned char* table, uint32_t size, uint32_t id,
                          ItemCheck* check) {
    if (table == 0 || size < kCheckHeaderSize)
        return kCheckDamaged;
    for (int i = 0; i < kCheckMagicSize; ++i)
        if (table[kCheckMagicOffset + i] != (unsigned char)kCheckMagic[i])
            return kCheckDamaged;
    uint32_t count = CheckTableCount(table);
    if ((size - kCheckHeaderSize) / kCheckRecordSize != count ||
        (size - kCheckHeaderSize) % kCheckRecordSize != 0)
        return kCheckDamaged;
    const unsigned char* records = table + kCheckHeaderSize;
    if (Crc32(0, records, (size_t)count * kCheckRecordSize) != ReadLe32(table + kCheckCrcOffset))
        return kCheckDamaged;
    for (uint32_t k = 0; k < count; ++k) {
        if (ReadLe32(records + k * kCheckRecordSize + kCheckRecordId) == id) {
            ReadCheckRecord(table, k, check);
            return kCheckFound;
        }
    }
    return kCheckMissing;
}

uint32_t CheckTableSize(uint32_t count) {
    return kCheckHeaderSize + count * kCheckRecordSize;
}

void WriteCheckTable(const ItemCheck* records, uint32_t count, unsigned char* out) {
    for (int i = 0; i < kCheckMagicSize; ++i)
        out[kCheckMagicOffset + i] = (unsigned char)kCheckMagic[i];
    WriteLe32(out + kCheckCountOffset, count);
    unsigned char* r = out + kCheckHeaderSize;
    for (uint32_t k = 0; k < count; ++k, r += kCheckRecordSize) {
        WriteLe32(r + kCheckRecordId, records[k].id);
        WriteLe32(r + kCheckRecordStoredSize, records[k].storedSize);
        WriteLe32(r + kCheckRecordStoredCrc, records[k].storedCrc);
        WriteLe32(r + kCheckRecordExpandedSize, records[k].expandedSize);
        WriteLe32(r + kCheckRecordExpandedCrc, records[k].expandedCrc);
    }
    WriteLe32(out + kCheckCrcOffset,
              Crc32(0, out + kCheckHeaderSize, (size_t)count * kCheckRecordSize));
}

bool StoredBytesMatch(const ItemCheck* check, const unsigned char* bytes, uint32_t size) {
    return check->storedSize == size && check->storedCrc == Crc32(0, bytes, size);
}

bool GivesExpandedValues(const ItemCheck* check) {
    return check->expandedSize != 0 || check->expandedCrc != 0;
}
