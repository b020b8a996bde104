// Package items as resources of the launcher executable (Windows), and their check values in
// a check table of their own (package_format.h).
#include "package_item.h"

#include "item_check.h"
#include "platform_win32.h"

ItemLookup FindPackageItem(uint32_t id, const unsigned char** bytes, uint32_t* size) {
    *size = 0;
    switch (SysFindResource(kPackageResourceType, (uint16_t)(id & kLastItem), bytes, size)) {
    case kResourceFound:
        return kItemFound;
    case kResourceMissing:
        return kItemMissing;
    default:
        return kItemUnreadable;
    }
}

ItemLookup GetPackageKind(PackageKind* kind) {
    kind->codec = kind->layout = 0;
    uint32_t tableSize = 0;
    const unsigned char* table = 0;
    switch (SysFindResource(kCheckResourceType, kCheckResourceId, &table, &tableSize)) {
    case kResourceFound:
        return ReadCheckKind(table, tableSize, kind) ? kItemFound : kItemIndexDamaged;
    case kResourceMissing:
        return kItemFound;
    default:
        return kItemUnreadable;
    }
}

// Item id's check values, in *check: kItemSound when the check table holds them,
// kItemUnchecked when the package has no check table, kItemDamaged when the table does not add
// up or does not name the item.
static ItemVerdict FindCheck(uint32_t id, ItemCheck* check) {
    uint32_t tableSize = 0;
    const unsigned char* table = 0;
    SysResourceFound found =
        SysFindResource(kCheckResourceType, kCheckResourceId, &table, &tableSize);
    if (found != kResourceFound)
        return found == kResourceMissing ? kItemUnchecked : kItemDamaged;
    // the table lies in the image, which does not change while the process lives: it is found
    // sound once (the main thread's first look-up comes before any worker's)
    static const unsigned char* soundTable = 0;
    if (__atomic_load_n(&soundTable, __ATOMIC_ACQUIRE) != table) {
        if (!CheckTableIsSound(table, tableSize))
            return kItemDamaged;
        __atomic_store_n(&soundTable, table, __ATOMIC_RELEASE);
    }
    return FindInSoundCheckTable(table, id & kLastItem, check) == kCheckFound ? kItemSound
                                                                              : kItemDamaged;
}

ItemVerdict CheckPackageItem(uint32_t id, const unsigned char* bytes, uint32_t size) {
    ItemCheck check;
    ItemVerdict verdict = FindCheck(id, &check);
    if (verdict != kItemSound)
        return verdict;
    return StoredBytesMatch(&check, bytes, size) ? kItemSound : kItemDamaged;
}

bool GetPackageItemExpanded(uint32_t id, uint32_t* size, uint32_t* crc) {
    ItemCheck check;
    if (FindCheck(id, &check) != kItemSound || !GivesExpandedValues(&check))
        return false;
    *size = check.expandedSize;
    *crc = check.expandedCrc;
    return true;
}

uint32_t GetPackageItemMode(uint32_t) {
    return 0;
}
