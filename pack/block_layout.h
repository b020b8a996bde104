// A package's items in the block layout (package_format.h): the codec's plug-in, the entries'
// bytes in stream order as blocks, and the catalog that names them.
#pragma once

#include <cstdint>
#include <vector>

#include "block_codecs.h"
#include "entry_compressor.h"
#include "package_file.h"
#include "plan.h"
#include "progress.h"

// The planned entries in the order of the stream, and where the program (the plan's first
// entry) lands among them: the catalog's program.
struct StreamLayout {
    std::vector<size_t> order; // indices into the plan's entries
    uint32_t program = 0;
};
StreamLayout StreamLayoutOf(const Plan& plan);

// Checks, before anything is written, that plan's entries (of the sizes in sources, in plan
// order) fit the catalog and blocks of blockSize bytes; throws PackError naming what does not.
void CheckBlockLayout(const Plan& plan, const std::vector<EntrySource>& sources,
                      uint32_t blockSize);

// Writes the items of a package of target in the block layout of codec: plugin (the plug-in
// file's bytes) as item 1, the blocks from item 3 on and then the catalog as item 2, which
// records each entry's CRC-32 once its blocks have given it. sources: the entries' files as
// they were before packing, in plan order.
void WriteBlockLayout(Target target, const Plan& plan, const std::vector<EntrySource>& sources,
                      const BlockCodec& codec, uint32_t blockSize,
                      const std::vector<uint8_t>& plugin, ItemWriter* writer, Progress* progress);
