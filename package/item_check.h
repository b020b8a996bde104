// Check values of package items, which sxe-pack writes into every package and the launcher and
// sxe-pack compare before they use an item: the size and CRC-32 of its stored bytes, and for
// entries the size and CRC-32 of their expanded bytes (0 for other items).
//
// Windows packages carry them as one resource outside the items' type (type kCheckResourceType,
// id 1, language neutral), so that the items keep their layout and other readers see nothing
// new:
//   offset 0   8 bytes "SXECHK01"
//   offset 8   u32 number of records
//   offset 12  u32 CRC-32 of the records
//   offset 16  the records, kCheckRecordSize bytes each, in ascending id order:
//              u32 id, u32 stored size, u32 stored CRC-32, u32 expanded size, u32 expanded CRC-32
// posix packages carry the same values in their item table (appended_format.h). All numbers
// little-endian.
#pragma once

#include <stdint.h>

struct ItemCheck {
    uint32_t id;
    uint32_t storedSize, storedCrc;
    uint32_t expandedSize, expandedCrc;
};

enum {
    kCheckResourceType = 100,
    kCheckResourceId = 1,
    kCheckHeaderSize = 16,
    kCheckRecordSize = 20,
    kCheckMagicSize = 8,
};

extern const char kCheckMagic[kCheckMagicSize + 1];

// What a check table says of an item.
enum CheckLookup {
    kCheckFound,   // *check holds the item's values
    kCheckMissing, // the table is sound but names no such item
    kCheckDamaged  // the table itself does not add up
};

// Looks id up in the check table of size bytes at table.
CheckLookup FindItemCheck(const unsigned char* table, uint32_t size, uint32_t id, ItemCheck* check);

// The bytes a check table of count records takes, and writes it to out.
uint32_t CheckTableSize(uint32_t count);
void WriteCheckTable(const ItemCheck* records, uint32_t count, unsigned char* out);

// True when the stored bytes match what check says of them.
bool StoredBytesMatch(const ItemCheck* check, const unsigned char* bytes, uint32_t size);
