// The expanding side of the LZMA codec (lzma_format.h), with no system calls of its own beyond
// memory: it builds into the launcher's freestanding plug-in as well as into sxe-pack.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The expanded size that the block at source (size bytes) declares, in *expanded. False when
// the block is too short to hold its header.
bool LzmaBlockExpandedSize(const unsigned char* source, size_t size, uint64_t* expanded);

// Expands the block at source (size bytes) into output, whose capacity must be at least the
// size the block declares. Returns a CodecStatus: kCodecOk once exactly the declared bytes are
// in output and the stream ended with them; kCodecTooLarge when the declared size passes
// capacity; kCodecDamaged for a damaged, short or overlong stream or an unknown coder setting;
// kCodecNoMemory when the coder's tables cannot be had. The coder's memory comes from the
// platform's allocator and is returned before the call does.
uint32_t ExpandLzmaBlock(const unsigned char* source, size_t size, unsigned char* output,
                         size_t capacity);
