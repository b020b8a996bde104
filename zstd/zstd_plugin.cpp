// The zstd plug-in: the block export over the codec's expanding side.
#include "codecs/codec.h"
#include "codecs/zstd/zstd_expand.h"

// C-linkage export that expands one zstd block from source into output, where expanded is the size
// the caller expects the block to expand to.
extern "C" SXE_PLUGIN_VISIBLE int SXE_CODEC_CALL DllExpandBlock(const unsigned char* source,
                                                                uint32_t size,
                                                                unsigned char* output,
                                                                uint32_t expanded,
                                                                CodecResult* result) {
    // The expander's status, the expected size and result all go to BlockOutcome, whose return
    // value is passed back as this export's own.
    return BlockOutcome(ExpandZstdBlock(source, size, output, expanded), expanded, result);
}
