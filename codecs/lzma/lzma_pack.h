// The packing side of the LZMA codec (lzma_format.h), for sxe-pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The block that expands to data (size bytes): the strongest setting, a dictionary as large as
// the data and no larger than kLzmaMaxDictionary. The same data always gives the same bytes.
// Throws PackError where the coder fails (no memory).
std::vector<uint8_t> PackLzmaBlock(const uint8_t* data, size_t size);
