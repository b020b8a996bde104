// Compressing a package's entries on every core, in chunks.
//
// The entries are cut into chunks; worker threads take the chunks in order and compress each
// with the bytes before it as history (zlib: a 32 KiB dictionary; SZDD: the 4 KiB ring), and
// this thread writes the results in order: a zlib stream is the chunks' deflate data between
// one header and the combined Adler-32, SZDD data the chunks' items under flag bytes. Workers
// run at most a few chunks ahead of the writer, which bounds the memory.
//
// A chunk's worker reads its history itself, so the history is read twice: once as the end of
// the chunk before and once here. Each read notes the CRC-32 of those bytes, and the writer
// compares the two: a file rewritten between the reads would give an encoder history that the
// decoder never sees. Once every chunk of a file is read, its size and time of change must be
// what they were before the first read; else the package would mix two versions of it.
#include "entry_compressor.h"

#include <algorithm>
#include <filesystem>
#include <zlib.h>

#include "package/crc32.h"
#include "ordered_work.h"
#include "szdd_encoder.h"
#include "zlib_stream.h"
#include "pack_error.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 1 << 20; // a multiple of the SZDD encoder's 64 KiB block
constexpr size_t kSzddHistory = 4096;

struct Chunk {
    size_t entry;
    uint64_t offset;
    size_t size;
    bool first, last;
};

struct Result {
    std::vector<uint8_t> bytes; // zlib: deflate data
    SzddItems items;            // SZDD
    uint32_t crc = 0, adler = 1;
    uint32_t historyCrc = 0; // of the history this read gave
    uint32_t tailCrc = 0;    // of the chunk's end as the next chunk's history
};

size_t HistorySize(Codec codec, uint64_t offset) {
    return (size_t)std::min<uint64_t>(offset,
                                      codec == Codec::Inflate ? kZlibHistory : kSzddHistory);
}

// Whether the file still has the size and time of change it had before it was read.
bool Unchanged(const EntrySource& source) {
    std::error_code error;
    const fs::path path = fs::u8path(source.path);
    const uint64_t size = fs::file_size(path, error);
    return !error && size == source.size && fs::last_write_time(path, error) == source.modified &&
           !error;
}

[[noreturn]] void Changed(const EntrySource& source) {
    throw PackError(source.path + ": changed while it was packed");
}

std::vector<Chunk> CutIntoChunks(const std::vector<EntrySource>& sources) {
    std::vector<Chunk> chunks;
    for (size_t e = 0; e < sources.size(); ++e) {
        if (sources[e].size > UINT32_MAX)
            throw PackError(sources[e].path + ": 4 GiB or more; a package entry holds less");
        uint64_t offset = 0;
        do {
            size_t n = (size_t)std::min<uint64_t>(kChunk, sources[e].size - offset);
            chunks.push_back({e, offset, n, offset == 0, offset + n == sources[e].size});
            offset += n;
        } while (offset < sources[e].size);
    }
    return chunks;
}

void Compress(const EntrySource& source, const Chunk& chunk, Codec codec, Result* result) {
    const size_t history = HistorySize(codec, chunk.offset);
    InputFile file(source.path);
    std::vector<uint8_t> window(history + chunk.size + 1);
    size_t got = file.ReadAt(chunk.offset - history, window.data(), window.size());
    // one byte more than the chunk shows a file that grew
    if (got != history + chunk.size + (chunk.last ? 0 : 1) ||
        (chunk.last && file.size() != source.size))
        Changed(source);
    const uint8_t* data = window.data() + history;
    result->crc = Crc32(0, data, chunk.size);
    result->historyCrc = Crc32(0, window.data(), history);
    const size_t tail = HistorySize(codec, chunk.offset + chunk.size);
    result->tailCrc = Crc32(0, data + chunk.size - tail, tail);
    if (codec == Codec::Inflate) {
        result->bytes.clear();
        DeflateChunk(window.data(), history, chunk.size, chunk.last, &result->bytes);
        result->adler = (uint32_t)adler32(adler32(0, nullptr, 0), data, (uInt)chunk.size);
    } else {
        SzddEncodeChunk(window.data(), history, chunk.size, chunk.offset - history, &result->items);
    }
}

} // namespace

void CheckUnchanged(const EntrySource& source) {
    if (!Unchanged(source))
        Changed(source);
}

EntrySource SourceOf(const fs::path& path) {
    std::error_code error;
    EntrySource source;
    source.path = path.u8string();
    source.size = fs::file_size(path, error);
    if (!error)
        source.modified = fs::last_write_time(path, error);
    if (error)
        throw PackError(source.path + ": cannot be read (" + error.message() + ")");
    fs::perms perms = fs::status(path, error).permissions();
    source.mode = error ? 0 : (uint32_t)perms & 0777;
    return source;
}

void CompressEntries(const std::vector<EntrySource>& sources, Codec codec, uint32_t firstId,
                     ItemWriter* writer, Progress* progress) {
    if (sources.empty())
        return;
    const std::vector<Chunk> chunks = CutIntoChunks(sources);
    const size_t threads = PackingThreads();
    std::vector<uint8_t> out;
    SzddGroupWriter groups;
    uint32_t crc = 0, adler = 1, tailCrc = 0;
    RunInOrder<Result>(
        chunks.size(), threads, 2 * threads + 2,
        [&](size_t k, Result* result) {
            Compress(sources[chunks[k].entry], chunks[k], codec, result);
        },
        [&](size_t k, Result* result) {
            const Chunk& chunk = chunks[k];
            const EntrySource& source = sources[chunk.entry];
            out.clear();
            if (!chunk.first && result->historyCrc != tailCrc)
                Changed(source);
            tailCrc = result->tailCrc;
            if (chunk.first) {
                writer->Begin(firstId + (uint32_t)chunk.entry);
                out = codec == Codec::Inflate ? ZlibHeader() : SzddHeader(source.size);
                crc = 0;
                adler = 1;
                groups = SzddGroupWriter();
            }
            crc = (uint32_t)crc32_combine(crc, result->crc, (z_off_t)chunk.size);
            if (codec == Codec::Inflate) {
                out.insert(out.end(), result->bytes.begin(), result->bytes.end());
                adler = (uint32_t)adler32_combine(adler, result->adler, (z_off_t)chunk.size);
                if (chunk.last)
                    AppendAdler(adler, &out);
            } else {
                groups.Add(result->items, &out);
                if (chunk.last)
                    groups.Finish(&out);
            }
            writer->Append(out.data(), out.size());
            if (chunk.last) {
                CheckUnchanged(source);
                StoredItem& item = writer->End();
                item.check.expandedSize = (uint32_t)source.size;
                item.check.expandedCrc = crc;
                item.mode = source.mode;
            }
            if (progress != nullptr)
                progress->Advance(chunk.size);
        });
}
