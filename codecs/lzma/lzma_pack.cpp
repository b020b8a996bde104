// The packing side of the LZMA codec: the SDK's one-call encoder on one thread, so that a block
// comes out the same whatever runs beside it.
#include "lzma_pack.h"

#include <cstdlib>
#include <string>

#include "lzma_format.h"
#include "pack/pack_error.h"

extern "C" {
#include "LzmaEnc.h"
}

namespace {

void* Allocate(void*, size_t size) {
    return size == 0 ? nullptr : std::malloc(size);
}

void Release(void*, void* block) {
    std::free(block);
}

// The coder's room for the stored bytes: what incompressible data takes, and some.
size_t Room(size_t size) {
    return size + size / 16 + 4096;
}

} // namespace

std::vector<uint8_t> PackLzmaBlock(const uint8_t* data, size_t size) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    uint32_t dictionary = 1u << 12;
    while (dictionary < size && dictionary < kLzmaMaxDictionary)
        dictionary <<= 1;
    props.dictSize = dictionary;
    props.fb = 273;
    props.numThreads = 1;
    props.writeEndMark = 0;
    ISzAlloc alloc = {Allocate, Release};
    std::vector<uint8_t> block(kLzmaHeaderSize + Room(size));
    SizeT written = block.size() - kLzmaHeaderSize;
    SizeT propsSize = kLzmaPropsSize;
    SRes result =
        LzmaEncode(block.data() + kLzmaHeaderSize, &written, data, size, &props,
                   block.data() + kLzmaPropsOffset, &propsSize, 0, nullptr, &alloc, &alloc);
    if (result != SZ_OK || propsSize != kLzmaPropsSize)
        throw PackError("LZMA coding failed (" +
                        std::string(result == SZ_ERROR_MEM
                                        ? "not enough memory"
                                        : "coder error " + std::to_string(result)) +
                        ")");
    for (int i = 0; i < 8; ++i)
        block[kLzmaExpandedSizeOffset + i] = (uint8_t)((uint64_t)size >> (8 * i));
    block.resize(kLzmaHeaderSize + written);
    return block;
}
