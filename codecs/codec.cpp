// The plain form of the LZ expansion codec, over its checked form.
#include "codec.h"

int SXE_CODEC_CALL ExpandWithLz(const unsigned char* source, uint32_t size, const char* directory,
                                const char* output) {
    CodecResult result;
    return ExpandWithLzChecked(source, size, directory, output, kCodecNoLimit, &result);
}
