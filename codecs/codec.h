// The codec contract shared by the built-in LZ expansion codec and the inflate plug-in.
//
// A codec expands one whole stored item (source, size bytes; never written, not kept) into the
// file at output, which it creates or truncates; output's directory must exist already. It
// returns 1 once the file holds all of the expanded data and is closed, 0 on failure, and shows
// no message. A scratch file that a codec needs is named for the output (package_format.h) and is
// gone again when it returns; directory (the package directory, ending in a separator) is kept
// for callers of the plug-in's exports. After a failure the output is not to be used.
//
// The checked form does the same and tells more: it writes no more than limit bytes (a stream
// that would give more fails as too large as soon as it passes the limit), and it gives the
// size and CRC-32 of what it wrote, computed as the bytes pass, or the reason it failed. The
// launcher expands through the checked form; the plain one stays for callers of the plug-in's
// first export.
#pragma once

#include <stdint.h>

#include "platform.h"

typedef int(SXE_CODEC_CALL* Codec)(const unsigned char* source, uint32_t size,
                                   const char* directory, const char* output);

// Why a checked expansion failed.
enum CodecStatus {
    kCodecOk,
    kCodecDamaged,       // the stored stream is damaged or ends early
    kCodecTooLarge,      // the expanded bytes run past the limit
    kCodecCannotCreate,  // the output file could not be made (error: the system's reason)
    kCodecWriteFailed,   // a write failed (error: the system's reason)
    kCodecShortWrite,    // a write was cut short: a full disk or a file-size limit
    kCodecNoMemory,      // no memory for the expansion's buffers
    kCodecScratchFailed, // the scratch file could not be made or written (error: the reason)
};

// What a checked expansion gives back: a status, the system's error code where the status says
// so (else 0), and the size and CRC-32 of the bytes written.
struct CodecResult {
    uint32_t status;
    uint32_t error;
    uint32_t size;
    uint32_t crc;
};

typedef int(SXE_CODEC_CALL* CheckedCodec)(const unsigned char* source, uint32_t size,
                                          const char* directory, const char* output, uint32_t limit,
                                          CodecResult* result);

// No limit: what a caller gives that has no expanded size to hold a stream to.
const uint32_t kCodecNoLimit = 0xFFFFFFFFu;

// The LZ expansion codec: SZDD data, compression mode 'A'.
int SXE_CODEC_CALL ExpandWithLz(const unsigned char* source, uint32_t size, const char* directory,
                                const char* output);
int SXE_CODEC_CALL ExpandWithLzChecked(const unsigned char* source, uint32_t size,
                                       const char* directory, const char* output, uint32_t limit,
                                       CodecResult* result);

// Whether ExpandWithLz may run on several threads at once. The own SZDD decoder may; Windows'
// LZ32 keeps its open files in one table for the whole process, so its calls take turns.
extern const bool kLzExpandsInParallel;

// The names under which the inflate plug-in exports its codec, plain and checked.
#define SXE_PLUGIN_EXPORT "DllInflate"
#define SXE_PLUGIN_CHECKED_EXPORT "DllInflateChecked"

// A block codec, the one export of every plug-in that expands the block layout's items
// (codec-neutral: the inflate plug-in has it too). It expands one stored block (source, size
// bytes) into memory at output, which receives exactly expanded bytes, the size the package
// declares for the block. Returns 1 when the block gave exactly that and ended there, with
// result's status kCodecOk and its size the bytes given; else 0 with the status: kCodecDamaged
// (a damaged, short or overlong block, or one whose own header declares another size),
// kCodecNoMemory. The CRC-32 is not taken (result's crc 0): the caller checks each entry's
// bytes as it writes them. Calls are independent and may run on several threads at once.
typedef int(SXE_CODEC_CALL* BlockExpander)(const unsigned char* source, uint32_t size,
                                           unsigned char* output, uint32_t expanded,
                                           CodecResult* result);

#define SXE_BLOCK_EXPORT "DllExpandBlock"

// What a block codec returns for status, a CodecStatus of the expansion into expanded bytes.
inline int BlockOutcome(uint32_t status, uint32_t expanded, CodecResult* result) {
    *result = CodecResult{status, 0, status == kCodecOk ? expanded : 0, 0};
    return status == kCodecOk ? 1 : 0;
}
