// Packing entries in the block layout: their bytes, in an order chosen for the codec, as one
// stream cut into blocks that threads compress side by side and that are written in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry_compressor.h"
#include "package_file.h"
#include "progress.h"

// A block codec's packing side: the stored block for size bytes at data, the same bytes for the
// same data.
using PackBlock = std::vector<uint8_t> (*)(const uint8_t* data, size_t size);

// The order in which entries named names go into the stream: files of one kind (the same
// extension, letter case aside) side by side, so that a block's dictionary serves files that
// share their words; within a kind by name. Returns indices into names.
std::vector<size_t> StreamOrder(const std::vector<std::string>& names);

// The block size for a stream of streamSize bytes: the fewest blocks of at most maxBlockSize
// bytes, an even number where more than one, all of one size (a multiple of kMinBlockSize, the
// last block the rest), so that no small last block loses the dictionary that the others have
// and the launcher's workers share them evenly. (Measured on a 52 MB program
// tree with LZMA: 32 + 20 MiB blocks give 1.051 times 7-Zip's size, two of 25 MiB 1.014.)
uint32_t EqualBlockSize(uint64_t streamSize, uint32_t maxBlockSize);

// Writes the stream of sources (in stream order) into writer as items kFirstBlockItem, ... of
// blockSize bytes each (the last the rest), each stored by pack and recorded with its expanded
// size and CRC-32, and returns each source's CRC-32. Blocks are read and compressed side by side
// and written in order, so memory stays within a few blocks per thread and the package is the same
// whatever the number of threads. Throws "PATH: reason" for a file that cannot be read or that
// changes while it is read.
std::vector<uint32_t> PackBlocks(const std::vector<EntrySource>& sources, PackBlock pack,
                                 uint32_t blockSize, ItemWriter* writer, Progress* progress);
