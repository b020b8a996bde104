// The block codecs of an sxe-pack built where Debian has no zstd (Windows): LZMA and the
// inflate row.
#include "block_codecs.h"

#include <iterator>

#include "codecs/lzma/lzma_expand.h"
#include "codecs/lzma/lzma_pack.h"
#include "package/package_format.h"

const std::vector<BlockCodec>& BlockCodecs() {
    static const BlockCodec kCodecs[] = {
        {kCodecIdLzma, "lzma", PackLzmaBlock, ExpandLzmaBlock},
        kInflateBlockCodec,
    };
    static const std::vector<BlockCodec> codecs(std::begin(kCodecs), std::end(kCodecs));
    return codecs;
}
