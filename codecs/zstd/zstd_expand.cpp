// The expanding side of the zstd codec: one frame, decoded in one call straight into the
// output, so the decoder keeps no window of its own.
#include "zstd_expand.h"

#include <zstd.h>
#include <zstd_errors.h>

#include "codecs/codec.h"

bool ZstdBlockExpandedSize(const unsigned char* source, size_t size, uint64_t* expanded) {
    unsigned long long declared = ZSTD_getFrameContentSize(source, size);
    *expanded = 0;
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR)
        return false;
    *expanded = declared;
    return true;
}

uint32_t ExpandZstdBlock(const unsigned char* source, size_t size, unsigned char* output,
                         size_t expanded) {
    uint64_t declared;
    if (!ZstdBlockExpandedSize(source, size, &declared) || declared != expanded)
        return kCodecDamaged;
    // exactly one frame: bytes after it are not the block that was packed
    size_t frame = ZSTD_findFrameCompressedSize(source, size);
    if (ZSTD_isError(frame) || frame != size)
        return kCodecDamaged;
    size_t written = ZSTD_decompress(output, (size_t)declared, source, size);
    if (ZSTD_isError(written))
        return ZSTD_getErrorCode(written) == ZSTD_error_memory_allocation ? kCodecNoMemory
                                                                          : kCodecDamaged;
    return written == declared ? kCodecOk : kCodecDamaged;
}
