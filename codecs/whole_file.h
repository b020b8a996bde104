// Whole-file writes and reads, for data that a system routine only takes or gives as a file.
#pragma once

#include <stdint.h>

#include "codec.h"

// Writes count bytes from buffer as the whole content of the file at path, in one write. True
// when every byte was written; the file is closed either way and keeps what was written.
bool WriteBufferToFile(const unsigned char* buffer, uint32_t count, const char* path);

// Reads the file at path back into result's size and CRC-32. False, with result's status set,
// when it holds more than limit bytes (kCodecTooLarge) or cannot be read (kCodecWriteFailed
// with the system's reason: the file the codec wrote is not there as written).
bool MeasureFile(const char* path, uint32_t limit, CodecResult* result);
