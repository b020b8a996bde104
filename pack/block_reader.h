// Reading a package of the block layout back, for sxe-pack's list, verify and extract: its
// catalog, then its blocks in order, each expanded into memory (a block at most, so memory stays
// bounded) and handed out as the pieces of the entries it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "block_codecs.h"
#include "files.h"
#include "package/catalog.h"
#include "package_file.h"

struct BlockCatalog {
    const BlockCodec* codec = nullptr;
    std::vector<uint8_t> bytes; // the catalog, expanded: the entries' names point into it
    Catalog catalog{};
    std::vector<CatalogEntry> entries;
};

// Expands item id of package, a block of codec, into *out: its expanded size is what its
// check values give. *storedCrc: the CRC-32 of its stored bytes. Returns "" or why it failed.
std::string ExpandBlockItem(InputFile& file, const Package& package, uint32_t id,
                            const BlockCodec& codec, std::vector<uint8_t>* out,
                            uint32_t* storedCrc);

// Reads the catalog of package, whose blocks are of codec. Throws PackError naming the fault.
BlockCatalog ReadBlockCatalog(InputFile& file, const Package& package, const BlockCodec& codec,
                              uint32_t* storedCrc);

// One entry's bytes from one block, in stream order: entry k's pieces come one after another,
// from its first byte to its last, and every entry before k has had all of its pieces.
using PieceSink = std::function<void(uint32_t entry, const uint8_t* bytes, size_t n)>;

// Expands every block of package in order and hands their pieces to sink. A block that is
// missing or does not expand gives no pieces: damaged(block, reason) says so. stored(block,
// size, crc) tells each block's stored bytes as they are read.
void ReadBlocks(InputFile& file, const Package& package, const BlockCatalog& blocks,
                const PieceSink& sink,
                const std::function<void(uint32_t block, const std::string& reason)>& damaged,
                const std::function<void(uint32_t block, uint32_t size, uint32_t crc)>& stored);
