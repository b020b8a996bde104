// Expanding a package item as the launcher would, straight from the package file, in pieces.
#pragma once

#include <cstdint>
#include <string>

#include "entry_compressor.h"
#include "files.h"
#include "package_file.h"
#include "progress.h"
#include "zlib_stream.h"

// What expanding one item gave.
struct Expansion {
    bool ok = false;
    uint64_t size = 0;      // expanded bytes
    uint32_t crc = 0;       // CRC-32 of the expanded bytes
    uint32_t storedCrc = 0; // CRC-32 of the stored bytes
    std::string error;      // why not ok
};

// Expands the item at place with codec, handing the expanded bytes to sink (when given) in
// blocks. The stored bytes are read in blocks of 1 MiB; progress (when given) counts them.
Expansion ExpandItem(InputFile& file, ItemPlace place, Codec codec, const ByteSink& sink,
                     Progress* progress);
