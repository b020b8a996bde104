// Expanding SZDD mode 'A' data (the format is described in szdd.h).
#include "szdd.h"

#include "package/byte_order.h"

const unsigned char kSzddSignature[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};

// Hands the filled part of block to the sink and skips the call when the block is empty. filled is
// reset even when the sink refuses.
static bool Flush(SzddExpander* e) {
    bool ok = e->filled == 0 || e->sink(e->context, e->block, e->filled);
    e->filled = 0;
    return ok;
}

// Records the status and sets stopped, so every later Feed or End call returns the same status.
static SzddStatus Fail(SzddExpander* e, SzddStatus status) {
    e->failed = status;
    e->stopped = 1;
    return status;
}

// One expanded byte, into the ring and the output block.
static bool Put(SzddExpander* e, unsigned char c) {
    e->ring[e->ringPos] = c;
    // The mask wraps because the ring size is a power of two: 4095 + 1 gives 0.
    e->ringPos = (e->ringPos + 1) & (kSzddRingSize - 1);
    e->block[e->filled++] = c;
    ++e->produced;
    // The block goes to the sink as soon as it holds kSzddBlockSize bytes.
    return e->filled < kSzddBlockSize || Flush(e);
}

void SzddExpandBegin(SzddExpander* e, SzddSink sink, void* context) {
    for (int i = 0; i < kSzddRingSize; ++i)
        e->ring[i] = ' ';
    e->ringPos = kSzddRingStart;
    e->length = e->produced = e->headerHave = e->filled = 0;
    e->flags = 0;
    e->itemsLeft = 0;
    // -1 means no copy is waiting for its second byte.
    e->firstByte = -1;
    e->failed = kSzddOk;
    e->stopped = 0;
    e->sink = sink;
    e->context = context;
}

SzddStatus SzddExpandFeed(SzddExpander* e, const unsigned char* bytes, uint64_t size) {
    if (e->stopped)
        return e->failed;
    uint64_t in = 0;
    // The header may arrive over several calls; in counts what this call used.
    while (in < size && e->headerHave < kSzddHeaderSize)
        e->header[e->headerHave++] = bytes[in++];
    if (e->headerHave < kSzddHeaderSize)
        return kSzddOk;
    if (e->headerHave == kSzddHeaderSize) {
        // checked once, when the header is complete
        e->headerHave = kSzddHeaderSize + 1;
        if (e->header[kSzddModeOffset] != 'A')
            return Fail(e, kSzddNotSzdd);
        for (int i = 0; i < 8; ++i)
            if (e->header[i] != kSzddSignature[i])
                return Fail(e, kSzddNotSzdd);
        e->length = ReadLe32(e->header + kSzddLengthOffset);
    }
    while (in < size) {
        // Any further input byte, even a flag byte, once length bytes are out means the data runs
        // past.
        if (e->produced == e->length)
            return Fail(e, kSzddRunsPast);
        if (e->itemsLeft == 0) {
            e->flags = bytes[in++];
            e->itemsLeft = 8;
            continue;
        }
        if (e->flags & 1) {
            if (!Put(e, bytes[in++]))
                return Fail(e, kSzddSinkRefused);
        } else if (e->firstByte < 0) {
            // A copy's first byte may end one piece. The continue skips the flag shift, so the
            // item counts only once complete.
            e->firstByte = bytes[in++];
            continue;
        } else {
            unsigned b1 = (unsigned)e->firstByte, b2 = bytes[in++];
            e->firstByte = -1;
            // For example, b1 = 0x10 and b2 = 0x25 give from = 0x10 | 0x200 = 0x210 and count = 5
            // + 3 = 8.
            uint32_t from = b1 | (b2 & 0xF0) << 4;
            uint32_t count = (b2 & 0x0F) + kSzddMinMatch;
            // A copy that would pass the length fails before any of its bytes is put.
            if (count > e->length - e->produced)
                return Fail(e, kSzddRunsPast);
            // Each byte is read after the previous Put, so an overlapping copy repeats bytes it
            // has just written.
            for (uint32_t k = 0; k < count; ++k)
                if (!Put(e, e->ring[(from + k) & (kSzddRingSize - 1)]))
                    return Fail(e, kSzddSinkRefused);
        }
        e->flags >>= 1;
        --e->itemsLeft;
    }
    return kSzddOk;
}

SzddStatus SzddExpandEnd(SzddExpander* e) {
    if (e->stopped)
        return e->failed;
    if (e->headerHave < kSzddHeaderSize)
        return Fail(e, kSzddNotSzdd);
    if (e->produced < e->length)
        return Fail(e, kSzddEndsEarly);
    // The last, partly filled block reaches the sink only here.
    return Flush(e) ? kSzddOk : Fail(e, kSzddSinkRefused);
}

SzddStatus SzddExpand(const unsigned char* source, uint64_t size, SzddSink sink, void* context) {
    SzddExpander e;
    SzddExpandBegin(&e, sink, context);
    // Feed's status is not needed: after a failure, stopped makes End return it.
    SzddExpandFeed(&e, source, size);
    return SzddExpandEnd(&e);
}
