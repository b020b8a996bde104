// Package items as resources of the launcher executable (Windows), and their check values in
// a check table of their own (package_format.h).
#include "package_item.h"

#include "item_check.h"
#include "platform_win32.h"

const unsigned char* GetPackageItem(uint32_t id, uint32_t* size) {
    return SysFindResource(kPackageResourceType, (uint16_t)(id & kLastItem), size);
}

ItemVerdict CheckPackageItem(uint32_t id, const unsigned char* bytes, uint32_t size) {
    uint32_t tableSize = 0;
    const unsigned char* table = SysFindResource(kCheckResourceType, kCheckResourceId, &tableSize);
    if (table == 0)
        return kItemUnchecked;
    ItemCheck check;
    if (FindItemCheck(table, tableSize, id & kLastItem, &check) != kCheckFound)
        return kItemDamaged;
    return StoredBytesMatch(&check, bytes, size) ? kItemSound : kItemDamaged;
}

uint32_t GetPackageItemMode(uint32_t) {
    return 0;
}
