// The expanding side of the inflate codec for the block layout: one zlib stream from memory into
// memory, with no system calls of its own beyond zlib's memory. It builds into the freestanding
// plug-in as well as into sxe-pack.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Expands the zlib stream at source (size bytes) into output, which receives exactly expanded
// bytes. Returns a CodecStatus: kCodecOk once it holds them and the stream ended with them;
// kCodecDamaged for a damaged, short or overlong stream (or sizes beyond 32 bits);
// kCodecNoMemory when zlib's state cannot be had.
uint32_t ExpandInflateBlock(const unsigned char* source, size_t size, unsigned char* output,
                            size_t expanded);
