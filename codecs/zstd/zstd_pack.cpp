// The packing side of the zstd codec: one frame from one context on one thread, so that a
// block comes out the same whatever runs beside it.
#include "zstd_pack.h"

#include <memory>
#include <string>

#include <zstd.h>

#include "pack/pack_error.h"
#include "zstd_format.h"

namespace {

const int kZstdLevel = 19;

void Check(size_t code) {
    if (ZSTD_isError(code))
        throw PackError(std::string("zstd coding failed (") + ZSTD_getErrorName(code) + ")");
}

} // namespace

std::vector<uint8_t> PackZstdBlock(const uint8_t* data, size_t size) {
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        throw PackError("zstd coding failed (not enough memory)");
    unsigned windowLog = kZstdMinWindowLog;
    while (windowLog < kZstdMaxWindowLog && ((size_t)1 << windowLog) < size)
        ++windowLog;
    Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kZstdLevel));
    Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, (int)windowLog));
    Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1));
    Check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0));
    std::vector<uint8_t> block(ZSTD_compressBound(size));
    size_t written = ZSTD_compress2(context.get(), block.data(), block.size(), data, size);
    Check(written);
    block.resize(written);
    return block;
}
