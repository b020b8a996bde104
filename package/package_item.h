// Package items: the stored bytes that the launcher carries, addressed by integer id, and what
// the package says to check them by. package_item_resources.cpp reads them on Windows,
// package_item_appended.cpp on posix.
#pragma once

#include <stdint.h>

#include "package_format.h"

// What looking a package item up found.
enum ItemLookup {
    kItemFound,
    kItemMissing,     // the package has no such item
    kItemUnreadable,  // the launcher's own image, or its resources, could not be read: the
                      // system's reason in SysLastError
    kItemIndexDamaged // the package's index of its items is damaged
};

// Finds the read-only bytes of package item id (only its low 16 bits count) and their size,
// where they lie in the launcher's own image, valid for the life of the process.
ItemLookup FindPackageItem(uint32_t id, const unsigned char** bytes, uint32_t* size);

// The codec and layout that the package records (zeros where it records none: package_format.h
// tells what such a package holds). kItemFound, or why the record could not be read.
ItemLookup GetPackageKind(PackageKind* kind);

// What the package's check values say of item id's stored bytes.
enum ItemVerdict {
    kItemUnchecked, // the package carries no check values (made by other tools, or older)
    kItemSound,
    kItemDamaged // the bytes, or the check values themselves, do not match
};
ItemVerdict CheckPackageItem(uint32_t id, const unsigned char* bytes, uint32_t size);

// The size and CRC-32 of item id's expanded bytes, as the package's check values give them;
// false when the package gives none.
bool GetPackageItemExpanded(uint32_t id, uint32_t* size, uint32_t* crc);

// The permission bits the package gives entry item id's file (posix), or 0 for the default.
uint32_t GetPackageItemMode(uint32_t id);
