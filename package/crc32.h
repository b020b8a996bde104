// CRC-32 as zlib, PNG and ZIP compute it (reflected polynomial 0xEDB88320), fast enough to check
// every stored item before it is used, and without the C run-time.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The CRC-32 of size bytes, continuing crc (0 to start).
uint32_t Crc32(uint32_t crc, const unsigned char* bytes, size_t size);

// The CRC-32 of a whole of total bytes from its pieces' CRC-32s, the pieces taken in any order (a
// file written piece by piece by several threads): each piece's share, XORed together, gives the
// whole's CRC-32 through Crc32OfShares. pieceCrc is the CRC-32 of the piece's pieceSize bytes
// alone, and bytesAfter the whole's bytes after it. Every byte of the whole lies in one piece.
uint32_t Crc32Share(uint32_t pieceCrc, uint64_t pieceSize, uint64_t bytesAfter);
uint32_t Crc32OfShares(uint32_t shares, uint64_t total);
