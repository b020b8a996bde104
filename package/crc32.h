// CRC-32 as zlib, PNG and ZIP compute it (reflected polynomial 0xEDB88320), fast enough to check
// every stored item before it is used, and without the C run-time.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The CRC-32 of size bytes, continuing crc (0 to start).
uint32_t Crc32(uint32_t crc, const unsigned char* bytes, size_t size);
