// The expanding side of the zstd codec (zstd_format.h), over the system's libzstd.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The expanded size that the block at source (size bytes) declares, in *expanded. False when
// it declares none.
bool ZstdBlockExpandedSize(const unsigned char* source, size_t size, uint64_t* expanded);

// Expands the block at source (size bytes) into output, which receives exactly expanded bytes.
// Returns a CodecStatus: kCodecOk once it holds them and the block ended with them;
// kCodecDamaged for a damaged, short or overlong block, or one that declares another size (or,
// zstd, none); kCodecNoMemory when the coder's state cannot be had (memory from the platform's
// allocator, returned before the call does).
uint32_t ExpandZstdBlock(const unsigned char* source, size_t size, unsigned char* output,
                         size_t expanded);
