// zlib streams (RFC 1950) for package items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One complete zlib stream at level 9 (header 78 DA), nothing after it.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size);

// The same stream made in chunks that threads compress side by side: the two header bytes,
// each chunk's deflate data, then the Adler-32 of the whole (zlib's adler32_combine joins the
// chunks' values). A chunk that is not the last ends on a byte boundary (an empty stored
// block), and draws on the 32 KiB before it as its dictionary.
constexpr size_t kZlibHistory = 32768;
std::vector<uint8_t> ZlibHeader();
void DeflateChunk(const uint8_t* window, size_t history, size_t size, bool last,
                  std::vector<uint8_t>* out);
void AppendAdler(uint32_t adler, std::vector<uint8_t>* out);

// Receives expanded bytes in order; returns false to stop.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;

// Expands one zlib stream fed in pieces into sink.
class ZlibExpander {
  public:
    explicit ZlibExpander(ByteSink sink);
    ~ZlibExpander();
    ZlibExpander(const ZlibExpander&) = delete;
    ZlibExpander& operator=(const ZlibExpander&) = delete;
    // False, with the reason in error(), once the stream is damaged, ends before the pieces do,
    // or the sink stops.
    bool Feed(const uint8_t* bytes, size_t size);
    // After the last piece: false when the stream did not end.
    bool End();
    const std::string& error() const { return error_; }

  private:
    bool Fail(const std::string& why);
    void* stream_;
    ByteSink sink_;
    bool ended_ = false, failed_ = false;
    std::string error_;
};
