// The block layout's catalog (its format is in package_format.h): which entries a package holds,
// where each one's bytes lie in the stream, and which pieces of them each block gives. The
// launcher reads it from memory that it keeps while the entries are written; sxe-pack reads it
// to list, check and unpack, and writes it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "package_format.h"

// What the catalog says of one entry. name points into the catalog's bytes (not terminated).
struct CatalogEntry {
    uint64_t offset; // where its bytes start in the stream
    uint64_t size;
    uint32_t crc;
    uint32_t mode;
    const char* name;
    uint32_t nameLength;
};

// The catalog as a whole.
struct Catalog {
    uint32_t blockSize;
    uint32_t entryCount;
    uint32_t program;
    uint32_t blockCount;
    uint64_t streamSize; // the entries' bytes together
};

// Why a catalog cannot be used; each names the fault for the diagnosis.
enum CatalogStatus {
    kCatalogSound,
    kCatalogNotACatalog,  // too short for its header, or no catalog's mark
    kCatalogBadHeader,    // a block size or an entry count out of range, or no such program
    kCatalogCutShort,     // an entry runs past the catalog's end
    kCatalogBadEntry,     // a name of no bytes or too many, or permission bits out of range
    kCatalogTrailing,     // bytes follow the last entry
    kCatalogTooManyBlocks // the entries' bytes need more blocks than a package holds
};

// The text that names status's fault, for a diagnosis ("" for kCatalogSound).
const char* CatalogStatusText(uint32_t status);

// Reads the header of the catalog at data (size bytes). When sound, catalog->entryCount is at
// most kMaxCatalogEntries and at most what size can hold, so a caller can size the entries'
// store from it before ReadCatalogEntries.
uint32_t ReadCatalogHeader(const unsigned char* data, size_t size, Catalog* catalog);

// Reads every entry into entries (catalog->entryCount of them), their offsets in the stream
// included, and sets catalog->streamSize and ->blockCount. A CatalogStatus.
uint32_t ReadCatalogEntries(const unsigned char* data, size_t size, Catalog* catalog,
                            CatalogEntry* entries);

// The stream's bytes [start, start + length) of block, within the stream.
void BlockSpan(const Catalog* catalog, uint32_t block, uint64_t* start, uint32_t* length);

// One entry's share of a block: length bytes of the block from blockOffset are the entry's
// bytes from entryOffset.
struct BlockPiece {
    uint32_t entry;
    uint64_t entryOffset;
    uint32_t blockOffset;
    uint32_t length;
};

// The pieces of block, one at a time, in stream order: *cursor starts at
// FirstEntryOfBlock(...) and each call gives the next piece, false when the block has no more.
// Entries of no bytes have no pieces.
uint32_t FirstEntryOfBlock(const Catalog* catalog, const CatalogEntry* entries, uint32_t block);
bool NextBlockPiece(const Catalog* catalog, const CatalogEntry* entries, uint32_t block,
                    uint32_t* cursor, BlockPiece* piece);
