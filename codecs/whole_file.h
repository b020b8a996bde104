// Whole-file writes, for data that a system routine only takes as a file.
#pragma once

#include <stdint.h>

// Writes count bytes from buffer as the whole content of the file at path, in one write. True
// when every byte was written; the file is closed either way and keeps what was written.
bool WriteBufferToFile(const unsigned char* buffer, uint32_t count, const char* path);
