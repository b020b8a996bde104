// Reading a package of the block layout back.
#include "block_reader.h"

#include "codecs/codec.h"
#include "package/crc32.h"
#include "package/package_format.h"
#include "pack_error.h"

namespace {

// The most stored bytes a block may take: what the codecs' worst case adds to the largest block
// is far less. More is read from no package, so that a damaged table cannot make sxe-pack hold
// gigabytes.
constexpr uint32_t kMaxStoredBlock = kMaxBlockSize + kMaxBlockSize / 16 + (1u << 16);

} // namespace

std::string ExpandBlockItem(InputFile& file, const Package& package, uint32_t id,
                            const BlockCodec& codec, std::vector<uint8_t>* out,
                            uint32_t* storedCrc) {
    *storedCrc = 0;
    auto place = package.items.find(id);
    if (place == package.items.end())
        return "missing";
    auto check = package.check.find(id);
    if (check == package.check.end())
        return "no check values, which give its expanded size";
    if (place->second.size > kMaxStoredBlock)
        return std::to_string(place->second.size) + " stored bytes, more than any block takes";
    std::vector<uint8_t> stored = file.ReadRange(place->second.at, place->second.size);
    *storedCrc = Crc32(0, stored.data(), stored.size());
    if (check->second.expandedSize > kMaxBlockSize)
        return "declares " + std::to_string(check->second.expandedSize) +
               " expanded bytes, more than a block holds";
    out->assign(check->second.expandedSize, 0);
    uint32_t status = codec.expand(stored.data(), stored.size(), out->data(), out->size());
    if (status == kCodecNoMemory)
        throw PackError("out of memory expanding " + std::string(codec.name) + " data");
    if (status != kCodecOk)
        return "damaged " + std::string(codec.name) + " data, or not of its declared size";
    if (Crc32(0, out->data(), out->size()) != check->second.expandedCrc)
        return "expands to other bytes than were packed";
    return "";
}

BlockCatalog ReadBlockCatalog(InputFile& file, const Package& package, const BlockCodec& codec,
                              uint32_t* storedCrc) {
    BlockCatalog blocks;
    blocks.codec = &codec;
    const std::string name = "item " + std::to_string(kCatalogItem) + " (the catalog): ";
    std::string fault =
        ExpandBlockItem(file, package, kCatalogItem, codec, &blocks.bytes, storedCrc);
    if (!fault.empty())
        throw PackError(name + fault);
    uint32_t status = ReadCatalogHeader(blocks.bytes.data(), blocks.bytes.size(), &blocks.catalog);
    if (status == kCatalogSound) {
        blocks.entries.resize(blocks.catalog.entryCount);
        status = ReadCatalogEntries(blocks.bytes.data(), blocks.bytes.size(), &blocks.catalog,
                                    blocks.entries.data());
    }
    if (status != kCatalogSound)
        throw PackError(name + CatalogStatusText(status));
    return blocks;
}

void ReadBlocks(InputFile& file, const Package& package, const BlockCatalog& blocks,
                const PieceSink& sink,
                const std::function<void(uint32_t block, const std::string& reason)>& damaged,
                const std::function<void(uint32_t block, uint32_t size, uint32_t crc)>& stored) {
    const Catalog& catalog = blocks.catalog;
    std::vector<uint8_t> bytes;
    for (uint32_t block = 0; block < catalog.blockCount; ++block) {
        const uint32_t id = kFirstBlockItem + block;
        uint64_t start;
        uint32_t length;
        BlockSpan(&catalog, block, &start, &length);
        uint32_t crc = 0;
        std::string fault = ExpandBlockItem(file, package, id, *blocks.codec, &bytes, &crc);
        auto place = package.items.find(id);
        if (place != package.items.end())
            stored(block, place->second.size, crc);
        if (fault.empty() && bytes.size() != length)
            fault = "holds " + std::to_string(bytes.size()) + " bytes where the catalog gives " +
                    std::to_string(length);
        if (!fault.empty()) {
            damaged(block, fault);
            continue;
        }
        uint32_t cursor = FirstEntryOfBlock(&catalog, blocks.entries.data(), block);
        BlockPiece piece;
        while (NextBlockPiece(&catalog, blocks.entries.data(), block, &cursor, &piece))
            sink(piece.entry, bytes.data() + piece.blockOffset, piece.length);
    }
}
