// The block codecs of an sxe-pack built on Linux: LZMA, zstd and the inflate row.
#include "block_codecs.h"

#include <iterator>

#include "codecs/lzma/lzma_expand.h"
#include "codecs/lzma/lzma_pack.h"
#include "codecs/zstd/zstd_expand.h"
#include "codecs/zstd/zstd_pack.h"
#include "package/package_format.h"

const std::vector<BlockCodec>& BlockCodecs() {
    static const BlockCodec kCodecs[] = {
        {kCodecIdLzma, "lzma", PackLzmaBlock, ExpandLzmaBlock},
        {kCodecIdZstd, "zstd", PackZstdBlock, ExpandZstdBlock},
        kInflateBlockCodec,
    };
    static const std::vector<BlockCodec> codecs(std::begin(kCodecs), std::end(kCodecs));
    return codecs;
}
