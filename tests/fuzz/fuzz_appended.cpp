// Fuzz target: the posix package table reader over arbitrary bytes; every item it hands out is
// read whole, so a pointer outside the file shows, and a table it reads records its kind.
#include <stddef.h>

#include "package/appended_format.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    AppendedItem item;
    volatile unsigned sum = 0;
    int64_t count = CountAppendedItems(data, size);
    PackageKind kind;
    if (ReadAppendedKind(data, 0, size, &kind) != (count >= 0))
        __builtin_trap();
    for (int64_t k = 0; k < count && k < 4096; ++k)
        if (GetAppendedItem(data, size, (uint32_t)k, &item))
            for (uint32_t i = 0; i < item.check.storedSize; ++i)
                sum += item.data[i];
    for (uint32_t probe = 0; probe < 5; ++probe)
        if (FindAppendedItem(data, size, probe, &item) == kAppendedFound &&
            item.check.storedSize > 0)
            sum += item.data[item.check.storedSize - 1] +
                   (StoredBytesMatch(&item.check, item.data, item.check.storedSize) ? 1 : 0);
    return 0;
}
