// Check values of package items, which sxe-pack writes into every package and the launcher and
// sxe-pack compare before they use an item: the size and CRC-32 of its stored bytes, and for
// entries the size and CRC-32 of their expanded bytes (0 for other items). Windows packages
// carry them in a check table (its layout is in package_format.h), posix packages in their item
// table (appended_format.h).
#pragma once

#include <stdint.h>

#include "package_format.h"

struct ItemCheck {
    uint32_t id;
    uint32_t storedSize, storedCrc;
    uint32_t expandedSize, expandedCrc;
};

// What a check table says of an item.
enum CheckLookup {
    kCheckFound,   // *check holds the item's values
    kCheckMissing, // the table is sound but names no such item
    kCheckDamaged  // the table itself does not add up
};

// Looks id up in the check table of size bytes at table.
CheckLookup FindItemCheck(const unsigned char* table, uint32_t size, uint32_t id, ItemCheck* check);

// The same in two steps, for a reader that looks up many items of one table that does not
// change: whether the table adds up (a magic of either version, as many records as the count
// says, and its CRC-32), once; then, in a sound table, a binary search over its ids, which it
// holds in ascending order.
bool CheckTableIsSound(const unsigned char* table, uint32_t size);
CheckLookup FindInSoundCheckTable(const unsigned char* table, uint32_t id, ItemCheck* check);

// The number of records of a sound check table (FindItemCheck tells whether it is) and record
// k's values, k below that number.
uint32_t CheckTableCount(const unsigned char* table);
void ReadCheckRecord(const unsigned char* table, uint32_t k, ItemCheck* check);

// The codec and layout that the check table of size bytes records (zeros where its version
// records none); false when the table does not add up.
bool ReadCheckKind(const unsigned char* table, uint32_t size, PackageKind* kind);

// The bytes a check table of count records takes, and writes it, recording kind, to out.
uint32_t CheckTableSize(uint32_t count);
void WriteCheckTable(const PackageKind* kind, const ItemCheck* records, uint32_t count,
                     unsigned char* out);

// True when check gives the expanded bytes' size and CRC-32. Zeros give nothing: other items
// carry them, and so do entries whose packer stored their bytes without expanding them
// (sxe-pack assemble); an empty entry, whose values they would be, is not worth checking.
bool GivesExpandedValues(const ItemCheck* check);

// True when the stored bytes match what check says of them.
bool StoredBytesMatch(const ItemCheck* check, const unsigned char* bytes, uint32_t size);
