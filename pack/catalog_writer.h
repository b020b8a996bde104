// Writes the block layout's catalog (package_format.h) for sxe-pack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CatalogRecord {
    std::string name; // as a manifest line names the file
    uint64_t size = 0;
    uint32_t crc = 0;
    uint32_t mode = 0;
};

// The catalog of entries (in stream order) whose program is entries[program], for blocks of
// blockSize bytes. Throws PackError where the entries do not fit the format's limits.
std::vector<uint8_t> WriteCatalog(const std::vector<CatalogRecord>& entries, uint32_t program,
                                  uint32_t blockSize);
