// Check tables of package items (the format is in item_check.h).
#include "item_check.h"

#include "byte_order.h"
#include "crc32.h"

const char kCheckMagic[kCheckMagicSize + 1] = "SXECHK01";

static void ReadRecord(const unsigned char* r, ItemCheck* check) {
    check->id = ReadLe32(r);
    check->storedSize = ReadLe32(r + 4);
    check->storedCrc = ReadLe32(r + 8);
    check->expandedSize = ReadLe32(r + 12);
    check->expandedCrc = ReadLe32(r + 16);
}

CheckLookup FindItemCheck(const unsigned char* table, uint32_t size, uint32_t id,
                          ItemCheck* check) {
    if (table == 0 || size < kCheckHeaderSize)
        return kCheckDamaged;
    for (int i = 0; i < kCheckMagicSize; ++i)
        if (table[i] != (unsigned char)kCheckMagic[i])
            return kCheckDamaged;
    uint32_t count = ReadLe32(table + 8);
    if ((size - kCheckHeaderSize) / kCheckRecordSize != count ||
        (size - kCheckHeaderSize) % kCheckRecordSize != 0)
        return kCheckDamaged;
    const unsigned char* records = table + kCheckHeaderSize;
    if (Crc32(0, records, (size_t)count * kCheckRecordSize) != ReadLe32(table + 12))
        return kCheckDamaged;
    for (uint32_t k = 0; k < count; ++k) {
        if (ReadLe32(records + k * kCheckRecordSize) == id) {
            ReadRecord(records + k * kCheckRecordSize, check);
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
        out[i] = (unsigned char)kCheckMagic[i];
    WriteLe32(out + 8, count);
    unsigned char* r = out + kCheckHeaderSize;
    for (uint32_t k = 0; k < count; ++k, r += kCheckRecordSize) {
        WriteLe32(r, records[k].id);
        WriteLe32(r + 4, records[k].storedSize);
        WriteLe32(r + 8, records[k].storedCrc);
        WriteLe32(r + 12, records[k].expandedSize);
        WriteLe32(r + 16, records[k].expandedCrc);
    }
    WriteLe32(out + 12, Crc32(0, out + kCheckHeaderSize, (size_t)count * kCheckRecordSize));
}

bool StoredBytesMatch(const ItemCheck* check, const unsigned char* bytes, uint32_t size) {
    return check->storedSize == size && check->storedCrc == Crc32(0, bytes, size);
}
