// The block layout's catalog, written field by field as package_format.h lays it out.
#include "catalog_writer.h"

#include <string>

#include "pack_error.h"
#include "package/byte_order.h"
#include "package/package_format.h"

std::vector<uint8_t> WriteCatalog(const std::vector<CatalogRecord>& entries, uint32_t program,
                                  uint32_t blockSize) {
    if (entries.empty() || entries.size() > kMaxCatalogEntries)
        throw PackError("a package of the block layout holds 1 to " +
                        std::to_string(kMaxCatalogEntries) + " files, not " +
                        std::to_string(entries.size()));
    if (program >= entries.size() || blockSize < kMinBlockSize || blockSize > kMaxBlockSize)
        throw PackError("catalog: no such program, or a block size out of range");
    size_t size = kCatalogHeaderSize;
    uint64_t stream = 0;
    for (const CatalogRecord& entry : entries) {
        if (entry.name.empty() || entry.name.size() > kMaxCatalogName)
            throw PackError(entry.name + ": a name of 1 to " + std::to_string(kMaxCatalogName) +
                            " bytes fits the catalog, not " + std::to_string(entry.name.size()));
        size += kCatalogEntryName + entry.name.size();
        stream += entry.size;
    }
    // the catalog is one block, which the launcher expands into memory as it does the others
    if (size > kMaxCatalogSize)
        throw PackError("catalog: needs " + std::to_string(size) +
                        " bytes for these names; a catalog is one block, of " +
                        std::to_string(kMaxCatalogSize) +
                        " bytes at most (pack fewer files, or shorter names)");
    if (stream > (uint64_t)kMaxBlocks * blockSize)
        throw PackError("the files' bytes need more than " + std::to_string(kMaxBlocks) +
                        " blocks of " + std::to_string(blockSize) + " bytes");
    std::vector<uint8_t> out(size);
    for (int i = 0; i < kCatalogMagicSize; ++i)
        out[kCatalogMagicOffset + i] = (uint8_t)kCatalogMagic[i];
    WriteLe32(&out[kCatalogBlockSize], blockSize);
    WriteLe32(&out[kCatalogEntryCount], (uint32_t)entries.size());
    WriteLe32(&out[kCatalogProgram], program);
    size_t at = kCatalogHeaderSize;
    for (const CatalogRecord& entry : entries) {
        uint8_t* record = &out[at];
        WriteLe64(record + kCatalogEntrySize, entry.size);
        WriteLe32(record + kCatalogEntryCrc, entry.crc);
        WriteLe32(record + kCatalogEntryMode, entry.mode & kModeBits);
        WriteLe16(record + kCatalogEntryNameLength, (uint32_t)entry.name.size());
        for (size_t i = 0; i < entry.name.size(); ++i)
            record[kCatalogEntryName + i] = (uint8_t)entry.name[i];
        at += kCatalogEntryName + entry.name.size();
    }
    return out;
}
