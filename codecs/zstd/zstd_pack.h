// The packing side of the zstd codec (zstd_format.h), for sxe-pack on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The block that expands to data (size bytes): level 19, a window as large as the data and no
// larger than 1 << kZstdMaxWindowLog, the content size in the frame. The same data always gives
// the same bytes. Throws PackError where the coder fails.
std::vector<uint8_t> PackZstdBlock(const uint8_t* data, size_t size);
