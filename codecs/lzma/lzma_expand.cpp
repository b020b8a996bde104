// The expanding side of the LZMA codec: the SDK's one-call decoder, held to the declared size.
#include "lzma_expand.h"

#include "codecs/codec.h"
#include "lzma_format.h"
#include "package/byte_order.h"
#include "platform.h"

extern "C" {
#include "LzmaDec.h"
}

static void* Allocate(void*, size_t size) {
    return size == 0 ? NULL : SysAllocZeroed(size);
}

static void Release(void*, void* block) {
    if (block != NULL)
        SysFree(block);
}

bool LzmaBlockExpandedSize(const unsigned char* source, size_t size, uint64_t* expanded) {
    *expanded = 0;
    if (size < kLzmaHeaderSize)
        return false;
    *expanded = ReadLe64(source + kLzmaExpandedSizeOffset);
    return true;
}

uint32_t ExpandLzmaBlock(const unsigned char* source, size_t size, unsigned char* output,
                         size_t expanded) {
    uint64_t declared;
    if (!LzmaBlockExpandedSize(source, size, &declared) || declared != expanded)
        return kCodecDamaged;
    ISzAlloc alloc = {Allocate, Release};
    SizeT written = (SizeT)declared;
    SizeT read = size - kLzmaHeaderSize;
    ELzmaStatus status;
    SRes result =
        LzmaDecode(output, &written, source + kLzmaHeaderSize, &read, source + kLzmaPropsOffset,
                   kLzmaPropsSize, LZMA_FINISH_END, &status, &alloc);
    if (result == SZ_ERROR_MEM)
        return kCodecNoMemory;
    // the stream must end exactly with the declared bytes and with the stored ones: a stream
    // that wants more output, or leaves input over, is not the block that was packed
    if (result != SZ_OK || written != declared || read != size - kLzmaHeaderSize ||
        (status != LZMA_STATUS_FINISHED_WITH_MARK &&
         status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK))
        return kCodecDamaged;
    return kCodecOk;
}
