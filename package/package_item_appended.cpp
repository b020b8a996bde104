// Package items appended to the launcher executable (posix; the layout, check values
// included, is in package_format.h).
#include "package_item.h"

#include "appended_format.h"
#include "platform_posix.h"

// The image's table, once found sound: the image does not change while the process lives, so
// a run of many items checks the table once. The main thread finds it first (the package's
// kind), before any worker looks an item up; a worker that found it again would store the same.
static AppendedTable imageTable;
static int imageTableFound = 0;

static ItemLookup LookUp(uint32_t id, AppendedItem* item) {
    const unsigned char* image;
    uint64_t imageSize;
    if (!SysMapOwnImage(&image, &imageSize))
        return kItemUnreadable;
    if (!__atomic_load_n(&imageTableFound, __ATOMIC_ACQUIRE)) {
        if (!LocateAppendedTable(image, imageSize, &imageTable))
            return kItemIndexDamaged;
        __atomic_store_n(&imageTableFound, 1, __ATOMIC_RELEASE);
    }
    switch (FindInAppendedTable(image, &imageTable, id & kLastItem, item)) {
    case kAppendedFound:
        return kItemFound;
    case kAppendedMissing:
        return kItemMissing;
    default:
        return kItemIndexDamaged;
    }
}

ItemLookup GetPackageKind(PackageKind* kind) {
    const unsigned char* image;
    uint64_t imageSize;
    if (!SysMapOwnImage(&image, &imageSize))
        return kItemUnreadable;
    return ReadAppendedKind(image, 0, imageSize, kind) ? kItemFound : kItemIndexDamaged;
}

static bool Find(uint32_t id, AppendedItem* item) {
    return LookUp(id, item) == kItemFound;
}

ItemLookup FindPackageItem(uint32_t id, const unsigned char** bytes, uint32_t* size) {
    AppendedItem item;
    ItemLookup found = LookUp(id, &item);
    *bytes = found == kItemFound ? item.data : 0;
    *size = found == kItemFound ? item.check.storedSize : 0;
    return found;
}

ItemVerdict CheckPackageItem(uint32_t id, const unsigned char* bytes, uint32_t size) {
    AppendedItem item;
    if (!Find(id, &item) || item.data != bytes)
        return kItemDamaged;
    if (!item.checked)
        return kItemUnchecked;
    return StoredBytesMatch(&item.check, bytes, size) ? kItemSound : kItemDamaged;
}

bool GetPackageItemExpanded(uint32_t id, uint32_t* size, uint32_t* crc) {
    AppendedItem item;
    if (!Find(id, &item) || !item.checked || !GivesExpandedValues(&item.check))
        return false;
    *size = item.check.expandedSize;
    *crc = item.check.expandedCrc;
    return true;
}

uint32_t GetPackageItemMode(uint32_t id) {
    AppendedItem item;
    return Find(id, &item) && item.checked ? item.mode : 0;
}
