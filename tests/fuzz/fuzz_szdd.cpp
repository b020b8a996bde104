// Fuzz target: the SZDD decoder over arbitrary bytes, whole and fed in pieces; both ways must
// agree on the outcome and on every byte expanded.
#include <stddef.h>
#include <stdlib.h>

#include "codecs/szdd.h"

struct Tally {
    unsigned long long count, sum;
};

static bool Count(void* context, const unsigned char* bytes, uint32_t count) {
    Tally* tally = (Tally*)context;
    for (uint32_t i = 0; i < count; ++i)
        tally->sum = tally->sum * 31 + bytes[i];
    tally->count += count;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    Tally whole = {0, 0}, pieces = {0, 0};
    SzddStatus status = SzddExpand(data, size, Count, &whole);
    // the piece sizes come from the data itself: 1 to 16 bytes
    static SzddExpander e;
    SzddExpandBegin(&e, Count, &pieces);
    for (size_t at = 0, n; at < size; at += n) {
        n = 1 + data[at] % 16;
        if (n > size - at)
            n = size - at;
        SzddExpandFeed(&e, data + at, n);
    }
    if (SzddExpandEnd(&e) != status || pieces.count != whole.count || pieces.sum != whole.sum)
        abort();
    return 0;
}
