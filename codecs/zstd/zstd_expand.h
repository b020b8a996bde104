// The expanding side of the zstd codec (zstd_format.h), over the system's libzstd.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The expanded size that the block at source (size bytes) declares, in *expanded. False when
// it declares none.
bool ZstdBlockExpandedSize(const unsigned char* source, size_t size, uint64_t* expanded);

// Expands the block at source (size bytes) into output, whose capacity must be at least the
// size the block declares. Returns a CodecStatus: kCodecOk once exactly the declared bytes are
// in output and the block held one frame and nothing after it; kCodecTooLarge when the
// declared size passes capacity; kCodecDamaged for a damaged, short or overlong block or one
// that declares no size; kCodecNoMemory when the decoder's state cannot be had.
uint32_t ExpandZstdBlock(const unsigned char* source, size_t size, unsigned char* output,
                         size_t capacity);
