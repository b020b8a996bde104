// zlib streams for package items.
#include "zlib_stream.h"

#include <algorithm>
#include <zlib.h>

#include "codecs/codec.h"
#include "pack_error.h"

namespace {

// Level 9 and a 15-bit window match the 78 DA that ZlibHeader writes; DeflateChunk passes the
// window bits negated for raw deflate, so the header and Adler-32 are written separately.
constexpr int kLevel = 9, kWindowBits = 15, kMemLevel = 8;

} // namespace

std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out = ZlibHeader();
    DeflateChunk(data, 0, size, true, &out);
    // adler32(0, nullptr, 0) gives the initial Adler value; the checksum of the whole input
    // follows the single, final chunk.
    AppendAdler((uint32_t)adler32(adler32(0, nullptr, 0), data, (uInt)size), &out);
    return out;
}

std::vector<uint8_t> ZlibHeader() {
    // CM 8, a 32 KiB window, level 9, no dictionary; 0x78DA is a multiple of 31
    return {0x78, 0xDA};
}

// Each call uses a fresh deflate state, so chunks can be compressed independently; presetting up
// to 32 KiB of the bytes before the chunk as the dictionary lets matches reach back across the
// boundary.
void DeflateChunk(const uint8_t* window, size_t history, size_t size, bool last,
                  std::vector<uint8_t>* out) {
    z_stream s{};
    if (deflateInit2(&s, kLevel, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw PackError("zlib: no memory");
    size_t dictionary = std::min(history, kZlibHistory);
    if (dictionary > 0)
        deflateSetDictionary(&s, window + history - dictionary, (uInt)dictionary);
    size_t at = out->size();
    // Room of deflateBound plus a margin lets one deflate call take all the input; the unused room
    // is trimmed afterwards by avail_out.
    out->resize(at + deflateBound(&s, (uLong)size) + 16);
    s.next_in = const_cast<Bytef*>(window + history);
    s.avail_in = (uInt)size;
    s.next_out = out->data() + at;
    s.avail_out = (uInt)(out->size() - at);
    // A chunk that is not the last is sync-flushed so it ends on a byte boundary and the next
    // chunk's bytes can follow directly; the last uses Z_FINISH to end the stream.
    int r = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool ok = last ? r == Z_STREAM_END : r == Z_OK && s.avail_in == 0;
    out->resize(out->size() - s.avail_out);
    deflateEnd(&s);
    if (!ok)
        throw PackError("zlib: compression failed");
}

// Most significant byte first, as the zlib trailer stores the Adler-32.
void AppendAdler(uint32_t adler, std::vector<uint8_t>* out) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back((uint8_t)(adler >> shift));
}

// The z_stream is held through a void pointer, so the header needs no zlib.h; each use casts it
// back.
ZlibExpander::ZlibExpander(ByteSink sink) : stream_(new z_stream{}), sink_(std::move(sink)) {
    if (inflateInit(static_cast<z_stream*>(stream_)) != Z_OK)
        Fail("zlib: no memory");
}

ZlibExpander::~ZlibExpander() {
    inflateEnd(static_cast<z_stream*>(stream_));
    delete static_cast<z_stream*>(stream_);
}

// Keeps the first reason only, and returns false so callers can return its result directly.
bool ZlibExpander::Fail(const std::string& why) {
    if (!failed_)
        error_ = why;
    failed_ = true;
    return false;
}

// Once failed, every later call returns false. Output is drained through a 64 KiB block on the
// stack; the loop goes on while input remains or the block came back full, since more output may
// be waiting.
bool ZlibExpander::Feed(const uint8_t* bytes, size_t size) {
    if (failed_)
        return false;
    if (size == 0)
        return true;
    if (ended_)
        return Fail("bytes after the end of the zlib stream");
    z_stream* s = static_cast<z_stream*>(stream_);
    s->next_in = const_cast<Bytef*>(bytes);
    s->avail_in = (uInt)size;
    uint8_t block[1 << 16];
    do {
        s->next_out = block;
        s->avail_out = sizeof block;
        int r = inflate(s, Z_NO_FLUSH);
        size_t produced = sizeof block - s->avail_out;
        if (produced > 0 && !sink_(block, produced))
            return Fail("expansion stopped");
        if (r == Z_STREAM_END)
            ended_ = true;
        else if (r == Z_NEED_DICT)
            return Fail("the zlib stream asks for a preset dictionary");
        else if (r == Z_BUF_ERROR)
            break; // every input byte taken, and no output waiting
        else if (r != Z_OK)
            return Fail(std::string("damaged zlib stream") +
                        (s->msg ? std::string(" (") + s->msg + ")" : ""));
    } while (!ended_ && (s->avail_in > 0 || s->avail_out == 0));
    // Input still left after the stream's end means trailing bytes in this piece.
    if (s->avail_in > 0)
        return Fail("bytes after the end of the zlib stream");
    return true;
}

bool ZlibExpander::End() {
    if (failed_)
        return false;
    if (!ended_)
        return Fail("the zlib stream ends early");
    return true;
}
