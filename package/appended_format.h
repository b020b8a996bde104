// The posix package format: items appended to the launcher executable (the layout is in
// package_format.h).
#pragma once

#include <stdint.h>

#include "item_check.h"
#include "package_format.h"

// One item as the table gives it.
struct AppendedItem {
    const unsigned char* data; // 0 when a reader of the tail alone does not hold it
    uint64_t offset;           // where its first byte lies in the file
    ItemCheck check;           // id and stored size always; the rest only where checked
    bool checked;              // version 2: the check values and mode hold
    uint32_t mode;
};

// The number of entries of the package that ends file, or -1 when it has no sound table.
int64_t CountAppendedItems(const unsigned char* file, uint64_t fileSize);

// Entry index (from 0) of that table. False when the table is not sound or the entry's bytes
// do not lie before it.
bool GetAppendedItem(const unsigned char* file, uint64_t fileSize, uint32_t index,
                     AppendedItem* item);

// The codec and layout that the package ending the file records (zeros where its table's version
// records none). tail, start and fileSize as for the readers below; false when no sound table
// ends the file.
bool ReadAppendedKind(const unsigned char* tail, uint64_t start, uint64_t fileSize,
                      PackageKind* kind);

// What looking an item up in a package's table found.
enum AppendedLookup {
    kAppendedFound,
    kAppendedMissing, // the table is sound and has no such item
    kAppendedDamaged  // no sound table ends the file, or the item's bytes lie outside it
};

// Looks item id up in the package that ends file (size bytes).
AppendedLookup FindAppendedItem(const unsigned char* file, uint64_t fileSize, uint32_t id,
                                AppendedItem* item);

// A package's table, located and found sound once, for a reader that looks up many items of one
// file (the launcher, a block at a time): each look-up then costs a binary search over the ids,
// which the table holds in ascending order, and not the table's CRC-32 again.
struct AppendedTable {
    uint64_t offset;    // where the table starts: every item lies before it
    uint64_t entriesAt; // where its entries start
    uint32_t count;
    uint32_t entrySize; // with headerSize, tells the version
    uint32_t headerSize;
};
bool LocateAppendedTable(const unsigned char* file, uint64_t fileSize, AppendedTable* table);
AppendedLookup FindInAppendedTable(const unsigned char* file, const AppendedTable* table,
                                   uint32_t id, AppendedItem* item);

// The same for a reader that holds only the end of the file: tail holds its bytes from file
// offset start to fileSize, and must hold the whole table. AppendedTableStart tells from the
// trailer (the last kAppendedTrailerSize bytes) where that is; false when it is no trailer.
bool AppendedTableStart(const unsigned char* trailer, uint64_t fileSize, uint64_t* offset);
int64_t CountAppendedItemsAt(const unsigned char* tail, uint64_t start, uint64_t fileSize);
bool GetAppendedItemAt(const unsigned char* tail, uint64_t start, uint64_t fileSize, uint32_t index,
                       AppendedItem* item);

// The bytes that the table and trailer of count items take.
uint64_t AppendedTableSize(uint32_t count);

// Writes the table (the current version, recording kind) and trailer of count items, whose
// bytes start at the file offsets given, into out (AppendedTableSize(count) bytes); the table
// itself lands at tableOffset.
void WriteAppendedTable(const PackageKind* kind, const ItemCheck* checks, const uint64_t* offsets,
                        const uint32_t* modes, uint32_t count, uint64_t tableOffset,
                        unsigned char* out);

// The same in version 1, for packages without check values: AppendedTableSizeV1(count) bytes.
uint64_t AppendedTableSizeV1(uint32_t count);
void WriteAppendedTableV1(const ItemCheck* checks, const uint64_t* offsets, uint32_t count,
                          uint64_t tableOffset, unsigned char* out);
